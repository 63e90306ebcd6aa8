// The baseline of the Windows start-up benchmark: a program that does
// nothing, built by the same compiler with the same flags as wol.exe.
int main() { return 0; }
