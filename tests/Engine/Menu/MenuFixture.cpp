// The test clock of the menu tests.
double gdMenuTestClock;
