// A program that does nothing: stands beside a setup program as the program
// it registers, carrying whatever version resource the build gives it.
int main() { return 0; }
