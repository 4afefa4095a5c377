// An application library that loads but has no entry point.
extern "C" int morvantis_not_the_entry_point() { return 0; }
