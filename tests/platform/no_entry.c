/* A shared library that exports a function, but no mexFunction. */
int notTheMexEntry(int value);

int notTheMexEntry(int value) { return value + 1; }
