// Memory reports and the build banner.
#pragma once

class COutStream;

// Size, a multiple of 1024, of the largest block ourMalloc can give now, or 0
// when not even the minimum (at least 1024) can be had.
int getLargestAvailableMemoryBlock(int minimum);

// Writes the largest allocatable blocks of MEM1, biggest first.
void dumpMemoryFragmentationReport(COutStream& out, int minimum);

// Writes the one-line build banner.
void printRevisionInfo(COutStream& out);
