/* A library that loads and does nothing else: the main window offers RCP files when a converter library
   of the given name loads at all. */
int quorvane_test_converter_present(void) { return 1; }
