#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "raster/bitmap.h"

namespace pictavo {

namespace {

constexpr TColor kRgbMask = 0xFFFFFF;

}  // namespace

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

struct TNearestColor::Impl {
    static constexpr int kLevels = 3;
    static constexpr int kFirstBits = 2;  // 4 cells per axis in the coarsest grid
    static constexpr std::size_t kMaxCache = std::size_t(1) << 13;

    struct Grid {
        int bits = 0;
        std::vector<std::int32_t> start;  // -1: cell not filled yet
        std::vector<std::int32_t> count;
    };

    TColorTable table;
    std::vector<std::int32_t> r, g, b;
    Grid grids[kLevels];
    // Candidates of the filled cells, in index order: index and colour side by side, so
    // that the innermost loop reads one contiguous run.
    std::vector<std::int32_t> poolIndex, poolR, poolG, poolB;
    std::vector<std::int32_t> nearScratch;  // smallest distances of the cell being filled
    std::vector<std::uint64_t> cache;  // low 32 bits: colour | 1 << 31, high: index
    std::size_t cacheFills = 0;

    explicit Impl(TColorTable t) : table(std::move(t)) {
        poolIndex.reserve(table.size() * 16);
        poolR.reserve(poolIndex.capacity());
        poolG.reserve(poolIndex.capacity());
        poolB.reserve(poolIndex.capacity());
        r.reserve(table.size()); g.reserve(table.size()); b.reserve(table.size());
        for (TColor c : table) {
            r.push_back(GetRValue(c)); g.push_back(GetGValue(c)); b.push_back(GetBValue(c));
        }
        for (int level = 0; level < kLevels; ++level) grids[level].bits = kFirstBits + level;
    }

    // Squared distances stay below 3 * 255^2, well inside 32 bits.
    static std::int32_t AxisMin(std::int32_t v, std::int32_t lo, std::int32_t hi) {
        std::int32_t d = std::max(std::max(lo - v, v - hi), 0);
        return d * d;
    }
    static std::int32_t AxisMax(std::int32_t v, std::int32_t lo, std::int32_t hi) {
        std::int32_t d = std::max(v - lo, hi - v);  // v - lo and hi - v cannot both be negative
        return d * d;
    }

    // Cell number of a colour's channels (each reduced to the grid's bits).
    static int CellOf(int cr, int cg, int cb, int bits) { return (cr << (2 * bits)) | (cg << bits) | cb; }

    // Fills cell (cr, cg, cb) of grid `level` from the n candidates at `from` in the pool
    // (or from the whole table when from < 0).
    void FillCell(int level, int cr, int cg, int cb, std::int32_t from, std::int32_t n) {
        Grid& grid = grids[level];
        const std::int32_t side = 256 >> grid.bits;
        const std::int32_t rlo = cr * side, glo = cg * side, blo = cb * side;
        const std::int32_t rhi = rlo + side - 1, ghi = glo + side - 1, bhi = blo + side - 1;
        const std::int32_t total = from < 0 ? std::int32_t(table.size()) : n;
        const std::size_t base = poolIndex.size();
        // Room for every candidate first: the source pointers below may point into the pool.
        poolIndex.resize(base + std::size_t(total));
        poolR.resize(poolIndex.size());
        poolG.resize(poolIndex.size());
        poolB.resize(poolIndex.size());
        const std::int32_t* si = from < 0 ? nullptr : poolIndex.data() + from;
        const std::int32_t* sr = from < 0 ? r.data() : poolR.data() + from;
        const std::int32_t* sg = from < 0 ? g.data() : poolG.data() + from;
        const std::int32_t* sb = from < 0 ? b.data() : poolB.data() + from;
        std::int32_t bound = std::numeric_limits<std::int32_t>::max();
        nearScratch.resize(std::size_t(total));
        std::int32_t* nearD = nearScratch.data();
        for (std::int32_t k = 0; k < total; ++k) {
            std::int32_t far = AxisMax(sr[k], rlo, rhi) + AxisMax(sg[k], glo, ghi) + AxisMax(sb[k], blo, bhi);
            bound = std::min(bound, far);
            nearD[k] = AxisMin(sr[k], rlo, rhi) + AxisMin(sg[k], glo, ghi) + AxisMin(sb[k], blo, bhi);
        }
        std::size_t out = base;
        for (std::int32_t k = 0; k < total; ++k) {
            if (nearD[k] <= bound) {
                poolIndex[out] = si ? si[k] : k;
                poolR[out] = sr[k];
                poolG[out] = sg[k];
                poolB[out] = sb[k];
                ++out;
            }
        }
        poolIndex.resize(out);
        poolR.resize(out);
        poolG.resize(out);
        poolB.resize(out);
        const int cell = CellOf(cr, cg, cb, grid.bits);
        grid.start[std::size_t(cell)] = std::int32_t(base);
        grid.count[std::size_t(cell)] = std::int32_t(out - base);
    }

    // The candidate cell of a colour in grid `level`, filled (with its coarser cells) on demand.
    int Cell(int level, int cr, int cg, int cb) {
        Grid& grid = grids[level];
        if (grid.start.empty()) {
            grid.start.assign(std::size_t(1) << (3 * grid.bits), -1);
            grid.count.assign(grid.start.size(), 0);
        }
        const int shift = 8 - grid.bits;
        const int x = cr >> shift, y = cg >> shift, z = cb >> shift;
        const int cell = CellOf(x, y, z, grid.bits);
        if (grid.start[std::size_t(cell)] < 0) {
            if (level == 0) {
                FillCell(level, x, y, z, -1, 0);
            } else {
                int parent = Cell(level - 1, cr, cg, cb);
                const Grid& up = grids[level - 1];
                FillCell(level, x, y, z, up.start[std::size_t(parent)], up.count[std::size_t(parent)]);
            }
        }
        return cell;
    }

    int Search(TColor color) {
        const int cr = GetRValue(color), cg = GetGValue(color), cb = GetBValue(color);
        const int cell = Cell(kLevels - 1, cr, cg, cb);
        const Grid& grid = grids[kLevels - 1];
        const std::size_t from = std::size_t(grid.start[std::size_t(cell)]);
        const std::int32_t n = grid.count[std::size_t(cell)];
        const std::int32_t* pr = poolR.data() + from;
        const std::int32_t* pg = poolG.data() + from;
        const std::int32_t* pb = poolB.data() + from;
        std::int32_t best = 0;
        std::int32_t bestD = std::numeric_limits<std::int32_t>::max();
        for (std::int32_t k = 0; k < n; ++k) {
            std::int32_t dr = pr[k] - cr, dg = pg[k] - cg, db = pb[k] - cb;
            std::int32_t d = dr * dr + dg * dg + db * db;
            if (d < bestD) { bestD = d; best = k; }
        }
        return poolIndex[from + std::size_t(best)];
    }

    static std::size_t Slot(TColor color, std::size_t size) {
        return std::size_t((color * 2654435761u) >> 8) & (size - 1);
    }

    int IndexOf(TColor color) {
        if (table.empty()) return -1;
        color &= kRgbMask;
        std::uint32_t tag = color | 0x80000000u;
        if (!cache.empty()) {
            std::uint64_t e = cache[Slot(color, cache.size())];
            if (std::uint32_t(e) == tag) return int(e >> 32);
        }
        int index = Search(color);
        if (cache.empty() || (cacheFills > cache.size() / 2 && cache.size() < kMaxCache)) {
            // Start small (a few look-ups need no big table) and grow with the colours seen.
            cache.assign(cache.empty() ? 1024 : std::min(cache.size() * 4, kMaxCache), 0);
            cacheFills = 0;
        }
        cache[Slot(color, cache.size())] = (std::uint64_t(std::uint32_t(index)) << 32) | tag;
        ++cacheFills;
        return index;
    }
};

TNearestColor::TNearestColor(TColorTable table) : impl_(std::make_unique<Impl>(std::move(table))) {}
TNearestColor::~TNearestColor() = default;
TNearestColor::TNearestColor(TNearestColor&&) noexcept = default;
TNearestColor& TNearestColor::operator=(TNearestColor&&) noexcept = default;

int TNearestColor::IndexOf(TColor color) { return impl_->IndexOf(color); }
const TColorTable& TNearestColor::Table() const { return impl_->table; }

}  // namespace pictavo
