/*
 * Holds the heads that entry constructors push onto and config_stream.cpp walks.
 */
#include "config/config_registry.h"

config_load_entry* config_load_list = nullptr;
config_save_entry* config_save_list = nullptr;
