// The pad's undo history: per step only the pixels it changed, in small patches, within a byte budget.
#pragma once

#include <QImage>
#include <QRect>

#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace inkvane {

// A step is whatever changes the image between its first change and its end
// (a stroke from press to release, a clear). The image is seen as square
// tiles; a kept step holds, for each tile it changed, the smallest rectangle
// around the pixels it changed there, with the pixels the other side of the
// step had. So a long thin stroke keeps about its own pixels, not its
// bounding rectangle. Undo and redo swap the patches with the image, so one
// copy serves both ways. Coordinates are the image's pixels.
class PadHistory final {
public:
    static constexpr qsizetype DefaultBudget = qsizetype(64) << 20;

    explicit PadHistory(qsizetype byteBudget = DefaultBudget) : m_budget(byteBudget) {}

    // Call before the pixels in the area change. Opens a step when none is
    // open, which drops whatever could have been redone; the oldest steps are
    // dropped as the open one needs room within the budget.
    void beforeChange(const QImage &image, QRect area);
    // Ends the open step: it keeps only the pixels that really changed. A step
    // that changed nothing is kept too, so that undo takes back exactly one.
    void endStep(const QImage &image);
    bool isStepOpen() const { return m_open.has_value(); }

    // Takes back the last step (redo: puts back the last one taken back); the
    // rectangle around what changed in the image (empty for a step that changed
    // nothing), or no value when there was nothing to do. An open step is ended first.
    std::optional<QRect> undo(QImage &image);
    std::optional<QRect> redo(QImage &image);
    int undoCount() const { return int(m_done.size()); }
    int redoCount() const { return int(m_undone.size()); }

    // Paints the area white in every kept state, as it now is in the image.
    // White is all bits set in the pad's 32-bit pixels.
    void whiten(const QRect &area);
    // Drops every step.
    void clear();

    // The bytes the kept steps hold on the heap, the open step's saved pixels
    // included: each patch's pixels and image header as the allocator hands them
    // out (in its own steps, whole pages for a large one), and the lists that hold them.
    qsizetype bytes() const { return m_bytes + m_openBytes; }
    qsizetype budget() const { return m_budget; }
    // A new bound drops the oldest steps beyond it; 0 keeps nothing and takes no step.
    void setBudget(qsizetype bytes);
    bool isOn() const { return m_budget > 0; }

private:
    struct Patch {
        QPoint at; // where its pixels lie in the image
        QImage pixels;
    };
    struct Step {
        std::vector<Patch> patches;
        QRect area; // around all patches; empty for a step that changed nothing
        qsizetype bytes = 0;
    };
    // The open step keeps the pixels before it changed them in whole tiles,
    // each saved the first time the step reaches it.
    struct Open {
        QRect touched;
        std::unordered_map<quint64, QImage> tiles;
    };
    static constexpr int TileSize = 32;
    // A tile's entry in the open step's map: its key, its image and the map's own pointers.
    static constexpr qsizetype TileNodeBytes = 2 * sizeof(void *) + sizeof(quint64) + sizeof(QImage);

    // Exchanges the patches with the image's pixels beneath them; false when they no longer fit the image.
    static bool swapWith(QImage &image, Step &step);
    void push(Step step);
    void dropRedo();
    void keepWithinBudget();

    qsizetype m_budget;
    std::deque<Step> m_done;    // oldest first
    std::vector<Step> m_undone; // the next redo last
    std::optional<Open> m_open;
    qsizetype m_bytes = 0;
    qsizetype m_openBytes = 0;
};

} // namespace inkvane
