#include "dtwaligner.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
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

template <int Dim> static float fixedDistance(const float *a, const float *b)
{
    float d[Dim];
    for (int k = 0; k < Dim; ++k)
        d[k] = (a[k] - b[k]) * (a[k] - b[k]);
    float sum = 0;
    for (int k = 0; k < Dim; ++k)
        sum += d[k];
    return std::sqrt(sum);
}

static float distance(const float *a, const float *b, int dim)
{
    if (dim == 16)
        return fixedDistance<16>(a, b);
    float sum = 0;
    for (int k = 0; k < dim; ++k) {
        const float d = a[k] - b[k];
        sum += d * d;
    }
    return std::sqrt(sum);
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
    // Accumulated cost of the row before and of this one, indexed by take frame.
    std::vector<float> before(size_t(m), infinity), now(size_t(m), infinity);
    std::vector<float> cell(static_cast<size_t>(m));

    for (int i = 0; i < n; ++i) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return {};
        if (progress && i % 256 == 0)
            progress(double(i) / n);
        const Row &row = rows[size_t(i)];
        const Row *up = i > 0 ? &rows[size_t(i) - 1] : nullptr;
        const float *a = teacher + qint64(i) * dim;
        quint8 *steps = from.data() + row.offset;
        // Distances first, in a loop of their own that the compiler can vectorise.
        for (int j = row.first; j <= row.last; ++j)
            cell[size_t(j)] = distance(a, take + qint64(j) * dim, dim);
        // Where the row before has no cell, its cost reads as infinite.
        const int upFirst = up ? up->first : m, upLast = up ? up->last : -1;
        for (int j = row.first; j <= row.last; ++j) {
            const float d = cell[size_t(j)];
            float best = infinity;
            quint8 step = fromDiagonal;
            if (i == 0 && j == 0) {
                best = d;
            } else {
                if (j - 1 >= upFirst && j - 1 <= upLast) {
                    best = before[size_t(j) - 1] + 2 * d;
                }
                if (j >= upFirst && j <= upLast && before[size_t(j)] + d < best) {
                    best = before[size_t(j)] + d;
                    step = fromTeacher;
                }
                if (j > row.first && now[size_t(j) - 1] + d < best) {
                    best = now[size_t(j) - 1] + d;
                    step = fromTake;
                }
            }
            now[size_t(j)] = best;
            steps[j - row.first] = step;
        }
        if (up)
            for (int j = up->first; j <= up->last; ++j)
                before[size_t(j)] = infinity;
        std::swap(before, now);
    }
    if (!std::isfinite(before[size_t(m) - 1]))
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
