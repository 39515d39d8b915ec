/* Microsoft's C runtime defines the symbol that code using floating point refers to; the
 * MSVC-target build of the template links none. */
int _fltused = 0;
