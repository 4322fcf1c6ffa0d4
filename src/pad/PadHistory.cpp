#include "PadHistory.h"

#include <algorithm>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace inkvane {

namespace {

int bytesPerPixel(const QImage &image)
{
    return image.depth() / 8;
}

// Copies the pixels of the area (in the source's coordinates) to the same
// size at the point of the target.
void copyPixels(const QImage &source, QRect area, QImage &target, QPoint at)
{
    const int bpp = bytesPerPixel(source);
    const std::size_t rowBytes = std::size_t(area.width()) * std::size_t(bpp);
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(target.scanLine(at.y() + y) + std::size_t(at.x()) * std::size_t(bpp),
                    source.constScanLine(area.top() + y) + std::size_t(area.left()) * std::size_t(bpp), rowBytes);
}

// What the allocator hands out for a request of the bytes: glibc's chunks carry
// 8 bytes of their own and come in steps of 16, at least 32; a large block is
// mapped on its own, in whole pages.
qsizetype heapBytes(qsizetype bytes)
{
    constexpr qsizetype Mapped = 128 << 10; // where the allocator maps a block on its own
    constexpr qsizetype Page = 4096;
    if (bytes >= Mapped)
        return (bytes + 16 + Page - 1) / Page * Page;
    return std::max<qsizetype>(32, (bytes + 8 + 15) / 16 * 16);
}

// An image on the heap: its pixels, and its header (Qt's image data: the size,
// format, colour table, text map and counters), each from the allocator.
qsizetype imageBytes(const QImage &image)
{
    constexpr qsizetype Header = 160; // Qt 6.4's image data: a chunk of 176 bytes
    return image.isNull() ? 0 : heapBytes(image.sizeInBytes()) + heapBytes(Header);
}

quint64 tileKey(int tx, int ty)
{
    return (quint64(quint32(ty)) << 32) | quint32(tx);
}

// The smallest rectangle, in the patch's coordinates, where it differs from the image's area.
QRect differingArea(const QImage &patch, const QImage &image, QRect area)
{
    const int bpp = bytesPerPixel(image);
    const std::size_t rowBytes = std::size_t(area.width()) * std::size_t(bpp);
    int top = -1, bottom = -1, left = area.width(), right = -1;
    for (int y = 0; y < area.height(); ++y) {
        const uchar *a = patch.constScanLine(y);
        const uchar *b = image.constScanLine(area.top() + y) + std::size_t(area.left()) * std::size_t(bpp);
        if (std::memcmp(a, b, rowBytes) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int first = 0;
        while (std::memcmp(a + first * bpp, b + first * bpp, std::size_t(bpp)) == 0)
            ++first;
        int last = area.width() - 1;
        while (std::memcmp(a + last * bpp, b + last * bpp, std::size_t(bpp)) == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

void PadHistory::beforeChange(const QImage &image, QRect area)
{
    if (!isOn())
        return;
    if (!m_open) {
        dropRedo();
        m_open.emplace();
    }
    area &= image.rect();
    if (area.isEmpty())
        return;
    m_open->touched |= area;
    for (int ty = area.top() / TileSize; ty <= area.bottom() / TileSize; ++ty) {
        for (int tx = area.left() / TileSize; tx <= area.right() / TileSize; ++tx) {
            const QRect tile = QRect(tx * TileSize, ty * TileSize, TileSize, TileSize) & image.rect();
            auto [at, added] = m_open->tiles.try_emplace(tileKey(tx, ty));
            QImage &saved = at->second;
            if (!added && saved.size() == tile.size())
                continue;
            // A tile saved before the image grew lacks the new part, which
            // this step has not touched yet: that part is saved now.
            QImage whole = image.copy(tile);
            if (!added) {
                copyPixels(saved, saved.rect(), whole, QPoint(0, 0));
                m_openBytes -= imageBytes(saved);
            } else {
                m_openBytes += heapBytes(TileNodeBytes);
            }
            saved = std::move(whole);
            m_openBytes += imageBytes(saved);
        }
    }
    // The bound holds while a stroke is drawn too: the oldest steps make room for its tiles.
    keepWithinBudget();
}

void PadHistory::endStep(const QImage &image)
{
    if (!m_open)
        return;
    Open open = std::move(*m_open);
    m_open.reset();
    m_openBytes = 0;

    // Each tile keeps only the rectangle in which the step changed it.
    Step step;
    for (auto &[key, saved] : open.tiles) {
        const QPoint origin(int(quint32(key)) * TileSize, int(key >> 32) * TileSize);
        const QRect tile = QRect(origin, saved.size()) & image.rect();
        if (tile.size() != saved.size())
            continue; // cannot happen: the image never shrinks
        const QRect changed = differingArea(saved, image, tile);
        if (changed.isEmpty())
            continue;
        Patch patch{origin + changed.topLeft(), changed == saved.rect() ? std::move(saved) : saved.copy(changed)};
        // The whole tile goes as soon as its patch is made: the two never add up over the step.
        saved = QImage();
        step.bytes += imageBytes(patch.pixels);
        step.area |= QRect(patch.at, patch.pixels.size());
        step.patches.push_back(std::move(patch));
    }
    step.patches.shrink_to_fit();
    if (!step.patches.empty())
        step.bytes += heapBytes(qsizetype(step.patches.size() * sizeof(Patch)));
    step.bytes += qsizetype(sizeof(Step)); // its place in the list of steps
    open = Open();
#ifdef __GLIBC__
    // The open step's tiles are small blocks of the heap, which glibc keeps once freed:
    // the pages they took go back to the system, else the largest stroke's tiles would
    // stay with the process beside a full history.
    malloc_trim(0);
#endif
    push(std::move(step));
}

bool PadHistory::swapWith(QImage &image, Step &step)
{
    for (const Patch &patch : step.patches) {
        if (!image.rect().contains(QRect(patch.at, patch.pixels.size())) || patch.pixels.format() != image.format())
            return false;
    }
    const int bpp = bytesPerPixel(image);
    for (Patch &patch : step.patches) {
        const std::size_t rowBytes = std::size_t(patch.pixels.width()) * std::size_t(bpp);
        for (int y = 0; y < patch.pixels.height(); ++y) {
            uchar *a = image.scanLine(patch.at.y() + y) + std::size_t(patch.at.x()) * std::size_t(bpp);
            std::swap_ranges(a, a + rowBytes, patch.pixels.scanLine(y));
        }
    }
    return true;
}

std::optional<QRect> PadHistory::undo(QImage &image)
{
    endStep(image);
    if (m_done.empty())
        return std::nullopt;
    if (!swapWith(image, m_done.back())) {
        clear();
        return std::nullopt;
    }
    m_undone.push_back(std::move(m_done.back()));
    m_done.pop_back();
    return m_undone.back().area;
}

std::optional<QRect> PadHistory::redo(QImage &image)
{
    endStep(image);
    if (m_undone.empty())
        return std::nullopt;
    if (!swapWith(image, m_undone.back())) {
        clear();
        return std::nullopt;
    }
    m_done.push_back(std::move(m_undone.back()));
    m_undone.pop_back();
    return m_done.back().area;
}

void PadHistory::whiten(const QRect &area)
{
    const auto paint = [&area](QImage &pixels, QPoint origin) {
        const QRect overlap = QRect(origin, pixels.size()) & area;
        if (overlap.isEmpty())
            return;
        const int bpp = bytesPerPixel(pixels);
        for (int y = overlap.top(); y <= overlap.bottom(); ++y)
            std::memset(pixels.scanLine(y - origin.y()) + std::size_t(overlap.left() - origin.x()) * std::size_t(bpp),
                        0xFF, std::size_t(overlap.width()) * std::size_t(bpp));
    };
    const auto paintStep = [&paint](Step &step) {
        for (Patch &patch : step.patches)
            paint(patch.pixels, patch.at);
    };
    std::for_each(m_done.begin(), m_done.end(), paintStep);
    std::for_each(m_undone.begin(), m_undone.end(), paintStep);
    if (m_open) {
        for (auto &[key, saved] : m_open->tiles)
            paint(saved, QPoint(int(quint32(key)) * TileSize, int(key >> 32) * TileSize));
    }
}

void PadHistory::clear()
{
    m_done.clear();
    m_undone.clear();
    m_open.reset();
    m_bytes = 0;
    m_openBytes = 0;
}

void PadHistory::setBudget(qsizetype bytes)
{
    m_budget = std::max<qsizetype>(0, bytes);
    if (m_budget == 0)
        clear();
    dropRedo();
    keepWithinBudget();
}

void PadHistory::push(Step step)
{
    m_bytes += step.bytes;
    m_done.push_back(std::move(step));
    keepWithinBudget();
}

void PadHistory::dropRedo()
{
    for (const Step &step : m_undone)
        m_bytes -= step.bytes;
    m_undone.clear();
}

void PadHistory::keepWithinBudget()
{
    while (m_bytes + m_openBytes > m_budget && !m_done.empty()) {
        m_bytes -= m_done.front().bytes;
        m_done.pop_front();
    }
}

} // namespace inkvane
