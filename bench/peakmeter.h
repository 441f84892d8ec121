// PeakMeter: the peak memory of one step of a bench, shared by the benches
// that report memory against the size of what they read.
#pragma once

#include "store_bench_common.h"

#include <QtGlobal>

#include <malloc.h>

// Measures the peak resident size of one step (Linux). Writing "5" to
// clear_refs resets VmHWM to the present size; freed heap is handed back
// first, or a step could reuse what an earlier one left and look smaller
// than it is. Where the reset is refused (some containers), VmHWM would
// still hold an earlier peak: the growth of VmRSS over the step is taken
// instead, a lower bound since what the step freed before its end is missed.
// The store reads its file through a memory map: the file's pages that a
// step touched count as resident too, though they are the system's file
// cache and not the process's memory. Their growth over the step (RssFile;
// they stay mapped while the store is open) is taken off.
class PeakMeter
{
public:
    PeakMeter()
    {
        malloc_trim(0);
        m_reset = store_bench_reset_peak();
        m_before = store_bench_status_kib("VmRSS:");
        m_fileBefore = store_bench_status_kib("RssFile:");
        // A reset that took leaves the peak at (about) the present size.
        m_reset = m_reset && store_bench_status_kib("VmHWM:") <= m_before + 1024;
    }
    long peakKib() const
    {
        const long mapped = qMax(0L, store_bench_status_kib("RssFile:") - m_fileBefore);
        return (m_reset ? store_bench_status_kib("VmHWM:") : store_bench_status_kib("VmRSS:")) - m_before - mapped;
    }
    const char *method() const
    {
        return m_reset ? "VmHWM after reset, less mapped file pages" : "VmRSS growth, less mapped file pages";
    }

private:
    bool m_reset = false;
    long m_before = 0;
    long m_fileBefore = 0;
};
