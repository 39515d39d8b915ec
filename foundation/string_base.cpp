/*
 * Formats a number as text, then appends it through the virtual append_text.
 */
#include "foundation/string_base.h"

#include "foundation/number_text.h"

namespace corvil {

string_base& string_base::operator<<(uint32_t number) {
  // whole_text means the text's zero byte ends the copy.
  append_text(number_text_unsigned(number, 0, 10), whole_text);
  return *this;
}

}  // namespace corvil
