// The plot's drawing with wxGraphicsContext; see PlotRenderer.h.
#include "ui/plot/PlotRenderer.h"

#include <wx/brush.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>

#include "ui/plot/PlotPolyline.h"

namespace ostrel::plot {

namespace {

// Length in pixels of the tick marks outside the frame; Layout reserves this room below the area
// and beside it for each y axis drawn.
constexpr double kTickLength = 4.0;
constexpr double kGap = 4.0;  // between tick labels, titles and the frame

// Alpha is carried over, so translucent colours such as the legend border blend with what lies
// under them.
wxColour Colour(PlotColour c) { return wxColour(c.red, c.green, c.blue, c.alpha); }
// Model strings are held as UTF-8; converting them this way lets titles and units with non-ASCII
// characters show as written.
wxString Text(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

wxFont LabelFont(const PlotStyle& style) {
    return wxFont(wxFontInfo(style.fontPoints).Family(wxFONTFAMILY_SWISS));
}
wxFont TitleFont(const PlotStyle& style) {
    return wxFont(wxFontInfo(style.titlePoints).Family(wxFONTFAMILY_SWISS).Bold());
}

// Size in pixels of a text in the graphics context's current font.
struct Extent {
    double width = 0.0;
    double height = 0.0;
};

// The result depends on the font last set on `gc`, so callers set the label or title font first;
// empty text skips the call and measures 0 x 0, so an absent title takes no room.
Extent Measure(wxGraphicsContext& gc, const std::string& text) {
    Extent e;
    if (text.empty()) return e;
    gc.GetTextExtent(Text(text), &e.width, &e.height);
    return e;
}

double WidestLabel(wxGraphicsContext& gc, const AxisTicks& ticks) {
    double widest = 0.0;
    for (const auto& label : ticks.labels) widest = std::max(widest, Measure(gc, label).width);
    return widest;
}

// X ticks as dense as their labels allow: fewer until the labels fit side by side.
AxisTicks FitXTicks(wxGraphicsContext& gc, PlotRange range, double width) {
    // Starts at one tick per 60 pixels, at least 2; a pass fails when each label, at the widest
    // label's width plus three gaps, does not fit; e.g. width 600 gives 10, and 8 ticks with an
    // 80-pixel widest label need 92 x 8 = 736 > 600, so the next try is min(9, 7) = 7; taking one
    // below the count just got makes each pass change the ticks.
    int maxTicks = std::max(2, static_cast<int>(width / 60.0));
    AxisTicks ticks = ComputeTicks(range, maxTicks);
    while (maxTicks > 2) {
        double needed =
            (WidestLabel(gc, ticks) + 3.0 * kGap) * static_cast<double>(ticks.values.size());
        if (needed <= width) break;
        maxTicks = std::max(2, std::min(maxTicks - 1, static_cast<int>(ticks.values.size()) - 1));
        ticks = ComputeTicks(range, maxTicks);
    }
    return ticks;
}

AxisTicks FitYTicks(PlotRange range, double height, double textHeight) {
    return ComputeTicks(range, std::max(2, static_cast<int>(height / (textHeight * 2.2))));
}

void StrokeLine(wxGraphicsContext& gc, double x0, double y0, double x1, double y1) {
    gc.StrokeLine(x0, y0, x1, y1);
}

// Pixel centres: a 1-pixel line at an integer + 0.5 covers one row of pixels exactly.
double Crisp(double v) { return std::floor(v) + 0.5; }

// The legend text falls back to the series name when no legend text is set.
const std::string& LegendText(const PlotSeries& series) {
    return series.legend.empty() ? series.name : series.legend;
}

// Solid, and any value not listed in the switch, draw a solid line.
wxPenStyle PenStyle(LineStyle style) {
    switch (style) {
        case LineStyle::Dashed:
            return wxPENSTYLE_SHORT_DASH;
        case LineStyle::Dotted:
            return wxPENSTYLE_DOT;
        case LineStyle::Solid:
            break;
    }
    return wxPENSTYLE_SOLID;
}

}  // namespace

// The vertical extent is fixed first from margins, title, tick labels and x title; the horizontal
// extent depends on the widest y label, hence the passes below; the final ticks are then computed
// for the final rounded area.
PlotLayout PlotRenderer::Layout(wxGraphicsContext& gc, const PlotModel& model,
                                const PlotRect& outer) {
    const PlotStyle& style = model.style;
    PlotLayout layout;
    layout.outer = outer;
    layout.hasRight = model.UsesSecondAxis();

    // The title font is set only to measure the title; the label font is left set on `gc`
    // afterwards.
    gc.SetFont(TitleFont(style), Colour(style.foreground));
    double titleHeight = model.title.empty() ? 0.0 : Measure(gc, model.title).height;
    gc.SetFont(LabelFont(style), Colour(style.foreground));
    // The height of "0" in the label font serves as the row height of every tick label and axis
    // title.
    double textHeight = Measure(gc, "0").height;

    PlotRange xRange = model.x.view, yRange = model.y.view, y2Range = model.y2.view;
    // Without a title, half a text height stays free so the topmost y label, centred on its tick,
    // does not cross the outer edge.
    double top =
        outer.top + style.marginTop + (titleHeight > 0.0 ? titleHeight + kGap : textHeight / 2.0);
    // Room below the area for tick, gap and one label row, plus one more row when the x axis shows
    // a title.
    double bottom = outer.Bottom() - style.marginBottom - kTickLength - kGap - textHeight -
                    (model.x.visible && !model.x.Title().empty() ? textHeight + kGap : 0.0);
    // Y titles are drawn turned a quarter, so they take one text height of width.
    double yTitle = model.y.Title().empty() ? 0.0 : textHeight + kGap;
    double y2Title = model.y2.Title().empty() ? 0.0 : textHeight + kGap;

    // Two passes: the label widths depend on the ticks, which depend on the area's height and,
    // with equal aspect, on its width.
    PlotRect area{outer.left, top, outer.width, std::max(1.0, bottom - top)};
    for (int pass = 0; pass < 2; ++pass) {
        // Copies, so the equal-aspect widening inside the passes only steers the tick count; the
        // ranges are widened for good on the final area.
        PlotRange xr = xRange, yr = yRange;
        if (model.equalAspect) EqualAspect(xr, yr, area);
        layout.yTicks = FitYTicks(yr, area.height, textHeight);
        double left = outer.left + style.marginLeft + yTitle + WidestLabel(gc, layout.yTicks) +
                      kGap + kTickLength;
        double right = outer.Right() - style.marginRight;
        if (layout.hasRight) {
            layout.y2Ticks = FitYTicks(y2Range, area.height, textHeight);
            right -= y2Title + WidestLabel(gc, layout.y2Ticks) + kGap + kTickLength;
        } else {
            // Room for half of the last x label beyond the frame.
            right -= textHeight;
        }
        // The area is rounded to whole pixels so that lines placed with Crisp fall on pixel
        // centres relative to the frame.
        area = PlotRect{std::round(left), std::round(top), std::max(1.0, std::round(right - left)),
                        std::max(1.0, std::round(bottom - top))};
    }
    // The transforms and ticks below use these widened ranges, which the returned layout hands
    // back to the caller.
    if (model.equalAspect) EqualAspect(xRange, yRange, area);
    layout.area = area;
    layout.left = PlotTransform(area, xRange, yRange);
    // The right transform shares the area and x range with the left one and is built even without
    // a second axis.
    layout.right = PlotTransform(area, xRange, y2Range);
    layout.xTicks = FitXTicks(gc, xRange, area.width);
    layout.yTicks = FitYTicks(yRange, area.height, textHeight);
    // E.g. an x step of 0.5 and a y step of 1 give both axes step 1, so grid cells are square.
    if (model.equalAspect) {
        // One grid of squares: both axes take the coarser step.
        double step = std::max(layout.xTicks.step, layout.yTicks.step);
        layout.xTicks = TicksWithStep(xRange, step);
        layout.yTicks = TicksWithStep(yRange, step);
    }
    if (layout.hasRight) layout.y2Ticks = FitYTicks(y2Range, area.height, textHeight);
    return layout;
}

PlotLayout PlotRenderer::Draw(wxGraphicsContext& gc, const PlotModel& model,
                              const PlotRect& outer) {
    const PlotStyle& style = model.style;
    gc.SetAntialiasMode(wxANTIALIAS_DEFAULT);
    // The layout comes from the same context, so its text measurements match the drawing.
    PlotLayout layout = Layout(gc, model, outer);
    const PlotRect& area = layout.area;
    wxColour foreground = Colour(style.foreground);

    // A transparent pen lets both fills be drawn without an outline.
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(Colour(style.background)));
    gc.DrawRectangle(outer.left, outer.top, outer.width, outer.height);
    gc.SetBrush(wxBrush(Colour(style.plotBackground)));
    gc.DrawRectangle(area.left, area.top, area.width, area.height);

    // Grid.
    if (style.gridLines) {
        gc.SetPen(wxPen(Colour(style.grid), 1));
        for (double v : layout.xTicks.values) {
            double px = Crisp(layout.left.ToPixelX(v));
            // Grid lines within a pixel of the frame are skipped, so they do not thicken the frame
            // drawn later.
            if (px > area.left + 1 && px < area.Right() - 1)
                StrokeLine(gc, px, area.top, px, area.Bottom());
        }
        for (double v : layout.yTicks.values) {
            double py = Crisp(layout.left.ToPixelY(v));
            if (py > area.top + 1 && py < area.Bottom() - 1)
                StrokeLine(gc, area.left, py, area.Right(), py);
        }
    }

    // Series, inside the plot area only.
    gc.PushState();
    // The clip lasts until PopState, so the frame and labels drawn after it can lie outside the
    // area.
    gc.Clip(area.left, area.top, area.width, area.height);
    for (size_t s = 0; s < model.SeriesCount(); ++s) {
        const PlotSeries& series = model.Series(s);
        if (!series.visible || series.points.empty()) continue;
        // Series on the right axis are mapped with the y2 range.
        const PlotTransform& transform =
            series.axis == YAxisSide::Right ? layout.right : layout.left;
        wxGraphicsPenInfo info(Colour(series.colour), series.width, PenStyle(series.style));
        // Bevel joins keep sharp turns of dense series from growing long mitre spikes; butt caps
        // end each stroke at its end points.
        info.Join(wxJOIN_BEVEL).Cap(wxCAP_BUTT);
        gc.SetPen(gc.CreatePen(info));
        // One buffer is reused for all polylines of the series.
        std::vector<wxPoint2DDouble> buffer;
        for (const Polyline& line : ScreenPolylines(series, transform)) {
            buffer.clear();
            for (const PlotPoint& p : line) buffer.emplace_back(p.x, p.y);
            // ScreenPolylines returns polylines of at least two points each, so every call strokes
            // at least one segment.
            gc.StrokeLines(buffer.size(), buffer.data());
        }
    }
    gc.PopState();

    // Frame, ticks and labels.
    gc.SetFont(LabelFont(style), foreground);
    gc.SetPen(wxPen(foreground, 1));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    // Inset by half a pixel and shrunk by one, the 1-pixel frame covers exactly the area's
    // outermost rows and columns of pixels.
    gc.DrawRectangle(area.left + 0.5, area.top + 0.5, area.width - 1.0, area.height - 1.0);
    double textHeight = Measure(gc, "0").height;
    if (model.x.visible) {
        // Values and labels are paired by index; TicksWithStep adds one label per value.
        for (size_t i = 0; i < layout.xTicks.values.size(); ++i) {
            double px = Crisp(layout.left.ToPixelX(layout.xTicks.values[i]));
            StrokeLine(gc, px, area.Bottom(), px, area.Bottom() + kTickLength);
            Extent e = Measure(gc, layout.xTicks.labels[i]);
            gc.DrawText(Text(layout.xTicks.labels[i]), px - e.width / 2.0,
                        area.Bottom() + kTickLength + kGap / 2.0);
        }
        std::string title = model.x.Title();
        if (!title.empty()) {
            Extent e = Measure(gc, title);
            // The x title sits one label row below the tick labels, in the row Layout reserved.
            gc.DrawText(Text(title), area.left + (area.width - e.width) / 2.0,
                        area.Bottom() + kTickLength + kGap + textHeight + kGap / 2.0);
        }
    }
    // Tracks the left edge of the widest y label, so the y title sits clear of all of them.
    double labelsLeft = area.left;
    if (model.y.visible) {
        for (size_t i = 0; i < layout.yTicks.values.size(); ++i) {
            double py = Crisp(layout.left.ToPixelY(layout.yTicks.values[i]));
            StrokeLine(gc, area.left - kTickLength, py, area.left, py);
            Extent e = Measure(gc, layout.yTicks.labels[i]);
            double x = area.left - kTickLength - kGap - e.width;
            labelsLeft = std::min(labelsLeft, x);
            gc.DrawText(Text(layout.yTicks.labels[i]), x, py - e.height / 2.0);
        }
        std::string title = model.y.Title();
        if (!title.empty()) {
            Extent e = Measure(gc, title);
            // Turned a quarter to the left: the text runs upwards, its top faces left.
            gc.DrawText(Text(title), labelsLeft - kGap - e.height,
                        area.top + (area.height + e.width) / 2.0, M_PI / 2.0);
        }
    }
    if (layout.hasRight) {
        double labelsRight = area.Right();
        for (size_t i = 0; i < layout.y2Ticks.values.size(); ++i) {
            // The right-axis ticks are placed with the right transform, since their values are in
            // the y2 range.
            double py = Crisp(layout.right.ToPixelY(layout.y2Ticks.values[i]));
            StrokeLine(gc, area.Right(), py, area.Right() + kTickLength, py);
            Extent e = Measure(gc, layout.y2Ticks.labels[i]);
            double x = area.Right() + kTickLength + kGap;
            // Tracks the right edge of the widest y2 label, so the y2 title sits clear of all of
            // them.
            labelsRight = std::max(labelsRight, x + e.width);
            gc.DrawText(Text(layout.y2Ticks.labels[i]), x, py - e.height / 2.0);
        }
        std::string title = model.y2.Title();
        if (!title.empty()) {
            Extent e = Measure(gc, title);
            // Turned a quarter to the right: the text runs downwards, its top faces right.
            gc.DrawText(Text(title), labelsRight + kGap + e.height,
                        area.top + (area.height - e.width) / 2.0, -M_PI / 2.0);
        }
    }

    if (!model.title.empty()) {
        gc.SetFont(TitleFont(style), foreground);
        Extent e = Measure(gc, model.title);
        // The title's top sits at the top margin, in the room Layout reserved above the area.
        gc.DrawText(Text(model.title), area.left + (area.width - e.width) / 2.0,
                    outer.top + style.marginTop);
        // The label font is restored for the legend measurements below.
        gc.SetFont(LabelFont(style), foreground);
    }

    // Legend: a line sample and the name of each named visible series.
    if (style.legend) {
        // Pointers into the model, used only while this call draws.
        std::vector<const PlotSeries*> entries;
        double widest = 0.0;
        for (size_t s = 0; s < model.SeriesCount(); ++s) {
            const PlotSeries& series = model.Series(s);
            // Series without a name are left out even when they have legend text.
            if (!series.visible || !series.inLegend || series.name.empty()) continue;
            entries.push_back(&series);
            widest = std::max(widest, Measure(gc, LegendText(series)).width);
        }
        if (!entries.empty()) {
            constexpr double kSample = 22.0, kPad = 6.0, kInset = 8.0;
            double rowHeight = textHeight + 2.0;
            // E.g. a 60-pixel widest text gives 6 + 22 + 6 + 60 + 6 = 100 pixels; three rows of
            // 14-pixel text, 16 each, give 12 + 48 = 60 pixels of height.
            double width = kPad + kSample + kPad + widest + kPad;
            double height = kPad * 2.0 + rowHeight * static_cast<double>(entries.size());
            bool right = style.legendCorner == LegendCorner::TopRight ||
                         style.legendCorner == LegendCorner::BottomRight;
            bool top = style.legendCorner == LegendCorner::TopRight ||
                       style.legendCorner == LegendCorner::TopLeft;
            // Rounded to whole pixels so the border, offset by half a pixel, lands on pixel
            // centres.
            double x = std::round(right ? area.Right() - kInset - width : area.left + kInset);
            double y = std::round(top ? area.top + kInset : area.Bottom() - kInset - height);
            gc.SetBrush(wxBrush(Colour(style.legendBackground)));
            PlotColour border = style.foreground;
            // Alpha 90 of 255 makes the border a faint tint of the foreground.
            border.alpha = 90;
            gc.SetPen(wxPen(Colour(border), 1));
            gc.DrawRectangle(x + 0.5, y + 0.5, width, height);
            for (size_t i = 0; i < entries.size(); ++i) {
                double rowTop = y + kPad + rowHeight * static_cast<double>(i);
                double mid = Crisp(rowTop + rowHeight / 2.0);
                // Samples are at least 1.5 pixels wide so the colour of a thin series can still be
                // told.
                wxGraphicsPenInfo info(Colour(entries[i]->colour), std::max(entries[i]->width, 1.5),
                                       PenStyle(entries[i]->style));
                gc.SetPen(gc.CreatePen(info));
                StrokeLine(gc, x + kPad, mid, x + kPad + kSample, mid);
                Extent e = Measure(gc, LegendText(*entries[i]));
                gc.DrawText(Text(LegendText(*entries[i])), x + kPad + kSample + kPad,
                            mid - e.height / 2.0);
            }
        }
    }
    // The layout returned is the one the drawing used, for mapping the mouse.
    return layout;
}

}  // namespace ostrel::plot
