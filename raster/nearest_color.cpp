// The nearest-colour search behind TNearestColor.
//
// Distance: squared Euclidean distance in RGB, dr^2 + dg^2 + db^2. Ties: the entry with
// the lowest index wins (candidates are scanned in index order with a strict "<").
//
// The search is pruned by grids over the colour cube, 4, 8 and 16 cells per axis. A
// cell's candidate list holds every entry whose smallest possible distance to the cell is
// at most the smallest largest-distance of any entry to the cell; the nearest entry of any
// colour in the cell (and every entry tied with it) is among them, so the result is exact.
// A cell inside a larger cell needs only the larger cell's candidates (its bound is lower,
// its smallest distances higher), so each grid is filled from the coarser one, and only
// where colours fall. Results are also kept in a direct-mapped cache, which grows with the
// number of distinct colours seen.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "raster/bitmap.h"

namespace pictavo {

namespace {

constexpr TColor kRgbMask = 0xFFFFFF;

// Squared distances stay below 3 * 255^2, well inside 32 bits.
std::int32_t AxisMin(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    std::int32_t d = std::max(std::max(lo - v, v - hi), 0);
    return d * d;
}
std::int32_t AxisMax(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    std::int32_t d = std::max(v - lo, hi - v);  // v - lo and hi - v cannot both be negative
    return d * d;
}

// The colours of one grid cell: lo to hi (inclusive) on each axis.
struct Box {
    std::int32_t rlo, rhi, glo, ghi, blo, bhi;

    std::int32_t MinDistance(std::int32_t r, std::int32_t g, std::int32_t b) const {
        return AxisMin(r, rlo, rhi) + AxisMin(g, glo, ghi) + AxisMin(b, blo, bhi);
    }
    std::int32_t MaxDistance(std::int32_t r, std::int32_t g, std::int32_t b) const {
        return AxisMax(r, rlo, rhi) + AxisMax(g, glo, ghi) + AxisMax(b, blo, bhi);
    }
};

// A cell's column on each axis of its grid.
struct CellPosition {
    int r, g, b;
};

// A run of candidates in the pool; `from` < 0 stands for the whole table.
struct Run {
    std::int32_t from = -1;
    std::int32_t count = 0;
};

// One grid over the colour cube, 2^bits cells per axis. A filled cell names its run of
// candidates in the pool.
class Grid {
public:
    explicit Grid(int bits = 0) : bits_(bits) {}

    CellPosition PositionOf(int r, int g, int b) const {
        const int shift = 8 - bits_;
        return {r >> shift, g >> shift, b >> shift};
    }
    int CellAt(CellPosition p) const { return (p.r << (2 * bits_)) | (p.g << bits_) | p.b; }
    Box BoxAt(CellPosition p) const {
        const std::int32_t side = 256 >> bits_;
        const std::int32_t rlo = p.r * side, glo = p.g * side, blo = p.b * side;
        return {rlo, rlo + side - 1, glo, glo + side - 1, blo, blo + side - 1};
    }

    // On the first search only: a table that is never searched needs no cells.
    void AllocateOnce() {
        if (!start_.empty()) return;
        start_.assign(std::size_t(1) << (3 * bits_), -1);
        count_.assign(start_.size(), 0);
    }
    bool Filled(int cell) const { return start_[std::size_t(cell)] >= 0; }
    Run RunOf(int cell) const { return {start_[std::size_t(cell)], count_[std::size_t(cell)]}; }
    void SetRun(int cell, Run run) {
        start_[std::size_t(cell)] = run.from;
        count_[std::size_t(cell)] = run.count;
    }

private:
    int bits_;
    std::vector<std::int32_t> start_;  // -1: cell not filled yet
    std::vector<std::int32_t> count_;
};

// Candidates of the filled cells, in index order: index and colour side by side, so that
// the innermost loop reads one contiguous run.
struct CandidatePool {
    std::vector<std::int32_t> index, r, g, b;

    void Reserve(std::size_t n) {
        index.reserve(n);
        r.reserve(index.capacity());
        g.reserve(index.capacity());
        b.reserve(index.capacity());
    }
    std::size_t Size() const { return index.size(); }
    void Resize(std::size_t n) {
        index.resize(n);
        r.resize(n);
        g.resize(n);
        b.resize(n);
    }
};

// Where a cell's candidates are chosen from: their table indices (null: the position is
// the index) and channels.
struct Candidates {
    const std::int32_t* index;
    const std::int32_t *r, *g, *b;
    std::int32_t count;
};

// The index found for each colour, direct-mapped: a colour has one slot and takes it over
// from whichever colour held it.
class ResultCache {
public:
    bool Find(TColor color, int& index) const {
        if (slots_.empty()) return false;
        const std::uint64_t e = slots_[Slot(color, slots_.size())];
        if (std::uint32_t(e) != Tag(color)) return false;
        index = int(e >> 32);
        return true;
    }
    void Add(TColor color, int index) {
        // Start small (a few look-ups need no big table) and grow with the colours seen.
        if (slots_.empty() || (fills_ > slots_.size() / 2 && slots_.size() < kMaxSlots)) Grow();
        slots_[Slot(color, slots_.size())] = (std::uint64_t(std::uint32_t(index)) << 32) | Tag(color);
        ++fills_;
    }

private:
    static constexpr std::size_t kMaxSlots = std::size_t(1) << 13;

    // The top bit tells a slot of black from an empty one.
    static std::uint32_t Tag(TColor color) { return color | 0x80000000u; }
    static std::size_t Slot(TColor color, std::size_t size) {
        return std::size_t((color * 2654435761u) >> 8) & (size - 1);
    }
    void Grow() {
        slots_.assign(slots_.empty() ? 1024 : std::min(slots_.size() * 4, kMaxSlots), 0);
        fills_ = 0;
    }

    std::vector<std::uint64_t> slots_;  // low 32 bits: the tag, high: the index
    std::size_t fills_ = 0;
};

}  // namespace

struct TNearestColor::Impl {
    static constexpr int kLevels = 3;
    static constexpr int kFirstBits = 2;  // 4 cells per axis in the coarsest grid

    TColorTable table;
    std::vector<std::int32_t> r, g, b;  // the table's channels
    Grid grids[kLevels];
    CandidatePool pool;
    std::vector<std::int32_t> nearScratch;  // smallest distances of the cell being filled
    ResultCache cache;

    explicit Impl(TColorTable t) : table(std::move(t)) {
        pool.Reserve(table.size() * 16);
        SplitChannels();
        for (int level = 0; level < kLevels; ++level) grids[level] = Grid(kFirstBits + level);
    }

    int IndexOf(TColor color) {
        if (table.empty()) return -1;
        color &= kRgbMask;
        int index;
        if (cache.Find(color, index)) return index;
        index = Search(color);
        cache.Add(color, index);
        return index;
    }

    void SplitChannels() {
        r.reserve(table.size()); g.reserve(table.size()); b.reserve(table.size());
        for (TColor c : table) {
            r.push_back(GetRValue(c)); g.push_back(GetGValue(c)); b.push_back(GetBValue(c));
        }
    }

    int Search(TColor color) {
        const int cr = GetRValue(color), cg = GetGValue(color), cb = GetBValue(color);
        const Run run = grids[kLevels - 1].RunOf(Cell(kLevels - 1, cr, cg, cb));
        return pool.index[std::size_t(run.from) + NearestInRun(run, cr, cg, cb)];
    }

    // The position in the run of the candidate nearest to the colour (the first of a tie).
    std::size_t NearestInRun(Run run, int cr, int cg, int cb) const {
        const std::int32_t* pr = pool.r.data() + run.from;
        const std::int32_t* pg = pool.g.data() + run.from;
        const std::int32_t* pb = pool.b.data() + run.from;
        std::int32_t best = 0;
        std::int32_t bestD = std::numeric_limits<std::int32_t>::max();
        for (std::int32_t k = 0; k < run.count; ++k) {
            std::int32_t dr = pr[k] - cr, dg = pg[k] - cg, db = pb[k] - cb;
            std::int32_t d = dr * dr + dg * dg + db * db;
            if (d < bestD) { bestD = d; best = k; }
        }
        return std::size_t(best);
    }

    // The cell of the colour in grid `level`, filled (with its coarser cells) on demand.
    int Cell(int level, int cr, int cg, int cb) {
        Grid& grid = grids[level];
        grid.AllocateOnce();
        const CellPosition position = grid.PositionOf(cr, cg, cb);
        const int cell = grid.CellAt(position);
        if (!grid.Filled(cell)) grid.SetRun(cell, FillCell(grid.BoxAt(position), CoarserRun(level, cr, cg, cb)));
        return cell;
    }

    // What a cell of grid `level` chooses from: the candidates of the coarser cell around
    // it; for the coarsest grid, the whole table.
    Run CoarserRun(int level, int cr, int cg, int cb) {
        if (level == 0) return {};
        const int parent = Cell(level - 1, cr, cg, cb);
        return grids[level - 1].RunOf(parent);
    }

    // Appends the candidates of the cell `box` chosen from `source` to the pool. Out of line,
    // so that the look-ups of filled cells do not pay for the registers a fill needs.
    [[gnu::noinline]] Run FillCell(const Box& box, Run source) {
        const std::int32_t total = source.from < 0 ? std::int32_t(table.size()) : source.count;
        const std::size_t base = pool.Size();
        // Room for every candidate first: the source pointers below may point into the pool.
        pool.Resize(base + std::size_t(total));
        const Candidates from = CandidatesOf(source, total);
        const std::int32_t bound = MeasureDistances(from, box);
        const std::size_t end = KeepWithin(from, bound, base);
        pool.Resize(end);
        return {std::int32_t(base), std::int32_t(end - base)};
    }

    Candidates CandidatesOf(Run source, std::int32_t total) const {
        if (source.from < 0) return {nullptr, r.data(), g.data(), b.data(), total};
        return {pool.index.data() + source.from, pool.r.data() + source.from, pool.g.data() + source.from,
                pool.b.data() + source.from, total};
    }

    // Each candidate's smallest distance to the box, into nearScratch; returns the bound a
    // candidate must keep to: the smallest largest-distance of any of them.
    std::int32_t MeasureDistances(const Candidates& c, const Box& box) {
        std::int32_t bound = std::numeric_limits<std::int32_t>::max();
        nearScratch.resize(std::size_t(c.count));
        std::int32_t* nearD = nearScratch.data();
        for (std::int32_t k = 0; k < c.count; ++k) {
            bound = std::min(bound, box.MaxDistance(c.r[k], c.g[k], c.b[k]));
            nearD[k] = box.MinDistance(c.r[k], c.g[k], c.b[k]);
        }
        return bound;
    }

    // Copies the candidates within the bound to the pool from `out` on; returns the end.
    std::size_t KeepWithin(const Candidates& c, std::int32_t bound, std::size_t out) {
        const std::int32_t* nearD = nearScratch.data();
        for (std::int32_t k = 0; k < c.count; ++k) {
            if (nearD[k] <= bound) {
                pool.index[out] = c.index ? c.index[k] : k;
                pool.r[out] = c.r[k];
                pool.g[out] = c.g[k];
                pool.b[out] = c.b[k];
                ++out;
            }
        }
        return out;
    }
};

TNearestColor::TNearestColor(TColorTable table) : impl_(std::make_unique<Impl>(std::move(table))) {}
TNearestColor::~TNearestColor() = default;
TNearestColor::TNearestColor(TNearestColor&&) noexcept = default;
TNearestColor& TNearestColor::operator=(TNearestColor&&) noexcept = default;

int TNearestColor::IndexOf(TColor color) { return impl_->IndexOf(color); }
const TColorTable& TNearestColor::Table() const { return impl_->table; }

}  // namespace pictavo
