# 64-bit RISC-V Linux (Debian's riscv64): VisionFive, Milk-V and other
# RISC-V boards. Every riscv64 Linux has the same base (RV64GC), which is
# qemu's default CPU.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(WOL_TRIPLET riscv64-linux-gnu)
set(WOL_QEMU qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
