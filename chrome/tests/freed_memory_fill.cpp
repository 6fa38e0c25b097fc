// Under AddressSanitizer, freed blocks are filled with 0xff. FLTK itself is
// not instrumented, so its reads of a deleted widget would otherwise see the
// old contents and pass unnoticed; filled, they fail at once.

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "max_free_fill_size=4096:free_fill_byte=255"; }
#endif
