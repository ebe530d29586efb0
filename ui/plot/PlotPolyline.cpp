// Mapping, gaps, clipping and thinning of a series; see PlotPolyline.h.
#include "ui/plot/PlotPolyline.h"

#include <algorithm>
#include <cmath>

namespace ostrel::plot {

namespace {

// Pixel coordinates are clipped in doubles, so only what lies inside the area reaches the
// drawing library (whose fixed-point coordinates end near 2^23). Points beyond this distance
// (a value far outside a deep zoom) are pulled in first, so the arithmetic never overflows.
constexpr double kFarPixels = 1e12;

}  // namespace

Polyline DecimateColumns(std::span<const PlotPoint> pixels) {
    Polyline out;
    out.reserve(std::min<size_t>(pixels.size(), 4096));
    size_t i = 0;
    while (i < pixels.size()) {
        double column = std::floor(pixels[i].x);
        size_t end = i + 1;
        size_t low = i, high = i;
        while (end < pixels.size() && std::floor(pixels[end].x) == column) {
            if (pixels[end].y < pixels[low].y) low = end;
            if (pixels[end].y > pixels[high].y) high = end;
            ++end;
        }
        size_t keep[4] = {i, std::min(low, high), std::max(low, high), end - 1};
        size_t last = static_cast<size_t>(-1);
        for (size_t k : keep) {
            if (k == last) continue;
            out.push_back(pixels[k]);
            last = k;
        }
        i = end;
    }
    return out;
}

Polyline ThinPath(std::span<const PlotPoint> pixels, double tolerance) {
    Polyline out;
    if (pixels.empty()) return out;
    out.push_back(pixels.front());
    double tolerance2 = tolerance * tolerance;
    for (size_t i = 1; i + 1 < pixels.size(); ++i) {
        double dx = pixels[i].x - out.back().x, dy = pixels[i].y - out.back().y;
        if (dx * dx + dy * dy >= tolerance2) out.push_back(pixels[i]);
    }
    if (pixels.size() > 1) out.push_back(pixels.back());
    return out;
}

bool ClipSegment(PlotPoint& a, PlotPoint& b, const PlotRect& area) {
    double t0 = 0.0, t1 = 1.0;
    double dx = b.x - a.x, dy = b.y - a.y;
    // p * t <= q for each of the four edges.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - area.left, area.Right() - a.x, a.y - area.top, area.Bottom() - a.y};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0) return false;
            continue;
        }
        double t = q[k] / p[k];
        if (p[k] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    PlotPoint start{a.x + t0 * dx, a.y + t0 * dy};
    PlotPoint end{a.x + t1 * dx, a.y + t1 * dy};
    a = start;
    b = end;
    return true;
}

std::vector<Polyline> ScreenPolylines(const PlotSeries& series, const PlotTransform& transform) {
    std::vector<Polyline> lines;
    const PlotRect& area = transform.area;
    if (area.width <= 0.0 || area.height <= 0.0) return lines;
    // Clip a pixel outside the area so a line along an edge is still drawn whole.
    PlotRect clip{area.left - 1.0, area.top - 1.0, area.width + 2.0, area.height + 2.0};

    auto flushRun = [&](Polyline& run) {
        if (run.size() < 2) {
            run.clear();
            return;
        }
        Polyline reduced = series.sortedX ? DecimateColumns(run) : ThinPath(run, 0.4);
        Polyline current;
        for (size_t i = 1; i < reduced.size(); ++i) {
            PlotPoint a = reduced[i - 1], b = reduced[i];
            if (!ClipSegment(a, b, clip)) {
                if (current.size() >= 2) lines.push_back(std::move(current));
                current.clear();
                continue;
            }
            if (current.empty() || current.back().x != a.x || current.back().y != a.y) {
                if (current.size() >= 2) lines.push_back(std::move(current));
                current.clear();
                current.push_back(a);
            }
            current.push_back(b);
        }
        if (current.size() >= 2) lines.push_back(std::move(current));
        run.clear();
    };

    Polyline run;
    const auto& points = series.points;
    for (size_t i = 0; i < points.size(); ++i) {
        const PlotPoint& p = points[i];
        if (!p.Finite()) {
            flushRun(run);
            continue;
        }
        double px = std::clamp(transform.ToPixelX(p.x), -kFarPixels, kFarPixels);
        double py = std::clamp(transform.ToPixelY(p.y), -kFarPixels, kFarPixels);
        if (series.sortedX) {
            // Only the visible stretch of a time series, with one point either side of it.
            if (px < clip.left) {
                run.clear();
                run.push_back({px, py});
                continue;
            }
            if (px > clip.Right()) {
                run.push_back({px, py});
                break;
            }
        }
        run.push_back({px, py});
    }
    flushRun(run);
    return lines;
}

}  // namespace ostrel::plot
