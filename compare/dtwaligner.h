#pragma once

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <vector>

// Dynamic time warping of one feature sequence onto another (Euclidean distance, symmetric
// steps: a diagonal step counts its cell twice, so that no direction is cheaper by itself). The
// path is kept within a band around the straight line from start to end, wide enough for a take
// that starts late or runs at another pace.
class DtwAligner
{
public:
    struct Step {
        int teacher;
        int take;
        float distance;
    };

    // Aligning more cells than this would take too long and too much memory.
    static constexpr qint64 maxCells = 200'000'000;

    // Frames of `dim` floats each. Empty when either sequence is empty, when `cancel` was set, or
    // when the band would exceed maxCells. `progress` gets 0..1 now and then.
    static std::vector<Step> align(const float *teacher, int teacherFrames, const float *take,
                                   int takeFrames, int dim, const std::atomic_bool *cancel,
                                   const std::function<void(double)> &progress);
    static int bandWidth(int teacherFrames, int takeFrames);
    static qint64 cellCount(int teacherFrames, int takeFrames);
};
