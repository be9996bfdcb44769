#include "dtwaligner.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
enum : quint8 { fromDiagonal, fromTeacher, fromTake };

struct Row {
    int first; // take frames [first, last] of this teacher frame lie in the band
    int last;
    qint64 offset; // of its steps in the flat array
};
} // namespace

int DtwAligner::bandWidth(int teacherFrames, int takeFrames)
{
    // Three seconds, or a third of the longer voice: room for a late start and uneven pace.
    return qMax(300, qMax(teacherFrames, takeFrames) / 3);
}

static std::vector<Row> bandRows(int n, int m)
{
    const int width = DtwAligner::bandWidth(n, m);
    std::vector<Row> rows(static_cast<size_t>(n));
    qint64 offset = 0;
    for (int i = 0; i < n; ++i) {
        const double centre = n > 1 ? double(i) * (m - 1) / (n - 1) : 0.0;
        int first = qMax(0, int(std::floor(centre - width)));
        int last = qMin(m - 1, int(std::ceil(centre + width)));
        // Each row must reach the one before it, or the path breaks.
        if (i > 0)
            first = qMin(first, rows[size_t(i) - 1].last);
        rows[size_t(i)] = {first, last, offset};
        offset += last - first + 1;
    }
    return rows;
}

qint64 DtwAligner::cellCount(int teacherFrames, int takeFrames)
{
    if (teacherFrames <= 0 || takeFrames <= 0)
        return 0;
    const auto rows = bandRows(teacherFrames, takeFrames);
    return rows.back().offset + rows.back().last - rows.back().first + 1;
}

static float distance(const float *a, const float *b, int dim)
{
    float sum = 0;
    for (int k = 0; k < dim; ++k) {
        const float d = a[k] - b[k];
        sum += d * d;
    }
    return std::sqrt(sum);
}

// The distances of teacher frame `a` to take frames [first, last], into out[first..last].
static void rowDistances(const float *a, const float *take, int first, int last, int dim,
                         float *out)
{
    if (dim != 16) {
        for (int j = first; j <= last; ++j)
            out[j] = distance(a, take + qint64(j) * dim, dim);
        return;
    }
    // Sixteen wide, four lanes at a time: what every vector unit takes in one go.
    using Lanes = float __attribute__((vector_size(16)));
    Lanes from[4];
    std::memcpy(from, a, sizeof from);
    for (int j = first; j <= last; ++j) {
        Lanes to[4];
        std::memcpy(to, take + qint64(j) * 16, sizeof to);
        Lanes sum = {};
        for (int k = 0; k < 4; ++k)
            sum += (from[k] - to[k]) * (from[k] - to[k]);
        out[j] = std::sqrt((sum[0] + sum[1]) + (sum[2] + sum[3]));
    }
}

std::vector<DtwAligner::Step> DtwAligner::align(const float *teacher, int n, const float *take,
                                                int m, int dim, const std::atomic_bool *cancel,
                                                const std::function<void(double)> &progress)
{
    if (n <= 0 || m <= 0 || cellCount(n, m) > maxCells)
        return {};
    const auto rows = bandRows(n, m);
    std::vector<quint8> from(size_t(cellCount(n, m)));
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // Accumulated cost of the row before and of this one, at take frame j + 1: index 0 stands
    // for the frame before the first, and like every frame outside a row's band it reads as
    // infinite, so that the steps need no bounds.
    std::vector<float> before(size_t(m) + 1, infinity), now(size_t(m) + 1, infinity);
    std::vector<float> cell(static_cast<size_t>(m)), best(static_cast<size_t>(m));

    for (int i = 0; i < n; ++i) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return {};
        if (progress && i % 256 == 0)
            progress(double(i) / n);
        const Row &row = rows[size_t(i)];
        const float *a = teacher + qint64(i) * dim;
        quint8 *steps = from.data() + row.offset;
        // Distances, and the steps from the row before, in loops the compiler can vectorise...
        float *const cells = cell.data(), *const bests = best.data();
        const float *const above = before.data();
        float *const here = now.data();
        rowDistances(a, take, row.first, row.last, dim, cells);
        for (int j = row.first; j <= row.last; ++j) {
            const float d = cells[j];
            const float diagonal = above[j] + 2 * d;
            const float up = above[j + 1] + d;
            const bool fromUp = up < diagonal;
            bests[j] = fromUp ? up : diagonal;
            steps[j - row.first] = fromUp ? fromTeacher : fromDiagonal;
        }
        if (i == 0 && row.first == 0)
            bests[0] = cells[0];
        // ...then the one step along this row, which depends on the cell before.
        float left = infinity;
        for (int j = row.first; j <= row.last; ++j) {
            float b = bests[j];
            const float along = left + cells[j];
            if (along < b) {
                b = along;
                steps[j - row.first] = fromTake;
            }
            here[j + 1] = b;
            left = b;
        }
        if (i > 0) {
            const Row &up = rows[size_t(i) - 1];
            std::fill(before.begin() + up.first + 1, before.begin() + up.last + 2, infinity);
        }
        std::swap(before, now);
    }
    if (!std::isfinite(before[size_t(m)]))
        return {};

    std::vector<Step> path;
    int i = n - 1, j = m - 1;
    for (;;) {
        path.push_back({i, j, distance(teacher + qint64(i) * dim, take + qint64(j) * dim, dim)});
        if (i == 0 && j == 0)
            break;
        const Row &row = rows[size_t(i)];
        switch (from[size_t(row.offset + j - row.first)]) {
        case fromDiagonal:
            --i;
            --j;
            break;
        case fromTeacher:
            --i;
            break;
        default:
            --j;
            break;
        }
    }
    std::reverse(path.begin(), path.end());
    if (progress)
        progress(1.0);
    return path;
}
