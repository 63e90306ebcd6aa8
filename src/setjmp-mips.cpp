// wol's stand-in for the C library's _setjmp, in a static wol for MIPS.
// Debian's C library for MIPS saves the FPU registers in every setjmp, and
// its start-up calls _setjmp once, to mark where a cancelled or exiting
// thread unwinds to. The cores of most MIPS routers (24Kc, 74Kc, 1004Kc)
// have no FPU, so that one call would end wol with an illegal instruction
// before main. wol has one thread, which is never cancelled and never calls
// pthread_exit: nothing ever jumps back to that mark, and saving nothing is
// enough. Returning 0 is what setjmp returns when it is called. The linker
// sends the start-up's call here (--wrap).
extern "C" int __wrap__setjmp(void*) { return 0; }
