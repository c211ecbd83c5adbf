// The page bytes of a run's transfers: taken into memory, reserved at their announced length,
// and for pages ahead of their turn held within the budget, beyond which they go on in the
// temporary file (or are dropped and downloaded again at their turn).
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "engine/RunState.h"

namespace engine {

namespace {

using detail::kSpillChunk;

// A page being judged whose length is not known and that grows past this size goes on in the
// temporary file too.
constexpr std::size_t kGrowInFileAbove = std::size_t{8} << 20;

/// Asks for transparent huge pages on a large reserved body buffer: taking in a 100 MiB page is
/// then bound by copying rather than by one page fault per 4 KiB.
void AdviseHugePages(std::string& buffer) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (buffer.capacity() < 2 * kHuge)
        return;
    char* data = buffer.data();
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (first + buffer.capacity()) & ~(kHuge - 1);
    // The aligned start is reached from the buffer's own pointer, not made from an integer.
    if (end > begin)
        ::madvise(data + (begin - first), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer;
#endif
}

}  // namespace

void DownloadRun::Impl::NoteHeld() {
    stats.peakHeldAhead = std::max(stats.peakHeldAhead, heldAhead + spillBuffers);
}

/// Frees what a transfer holds, on the network, in memory and in the temporary file.
void DownloadRun::Impl::Discard(std::size_t r) {
    Row& row = rows[r];
    if (!row.transfer)
        return;
    Transfer& t = *row.transfer;
    Detach(t);
    heldAhead -= std::min(heldAhead, t.heldCapacity);
    if (t.heldRecord > 0) {
        recordsAhead -= std::min(recordsAhead, t.heldRecord);
        rowsAhead -= std::min<std::size_t>(rowsAhead, 1);
    }
    spill.Free(t.extents);
    row.transfer.reset();
}

/// The row's turn has come. What it took ahead still counts until the row is released, so
/// that the rows below cannot take that memory while it is still held. A page on its way
/// to the temporary file goes on there until it ends.
void DownloadRun::Impl::Promote(std::size_t r) {
    Row& row = rows[r];
    if (row.transfer && row.transfer->dropAhead && row.state != State::Ended)
        Refetch(r);
}

/// Brings an ended page's bytes in the temporary file into memory, in one piece of its
/// exact size. false when they cannot be read: the row is then downloaded again.
bool DownloadRun::Impl::ReadBack(std::size_t r) {
    Transfer& t = *rows[r].transfer;
    if (t.extents.empty())
        return true;
    std::string& body = t.page.body;
    if (t.page.info.error == 0) {
        body.reserve(body.size() + t.spilled);
        if (!spill.Read(t.extents, body)) {
            Refetch(r);
            return false;
        }
    }
    spill.Free(t.extents);
    t.spilling = false;
    t.spilled = 0;
    return true;
}

/// Sends a piece of a page ahead to the temporary file. false when it cannot take it.
bool DownloadRun::Impl::Spill(Transfer& t, const char* data, std::size_t n) {
    if (t.spillBuffer.size() + n > kSpillChunk) {
        if (!spill.Write(t.spillBuffer.data(), t.spillBuffer.size(), t.extents))
            return false;
        t.spilled += t.spillBuffer.size();
        t.spillBuffer.clear();
    }
    if (n >= kSpillChunk) {
        if (!spill.Write(data, n, t.extents))
            return false;
        t.spilled += n;
        return true;
    }
    if (spill.Room() < t.spillBuffer.size() + n)
        return false;
    t.spillBuffer.append(data, n);
    return true;
}

/// Whether the page being judged may go to the temporary file: there is room for all of
/// it, and that never failed in this run.
bool DownloadRun::Impl::MaySpillCurrent() const {
    return !currentSpillFailed && spill.MayTake(limits.maxBodyBytes);
}

/// Whether a row ahead of the current one may start: its page has room in memory, or may
/// go to the temporary file.
/// A transfer made for a row ahead: its record counts against the budget until it is released.
void DownloadRun::Impl::HoldRecord(Transfer& t) {
    if (t.row == current)
        return;
    // The record and the few small strings its facts may hold.
    t.heldRecord = sizeof(Transfer) + 256;
    recordsAhead += t.heldRecord;
    ++rowsAhead;
    stats.peakRowsAhead = std::max(stats.peakRowsAhead, rowsAhead);
}

bool DownloadRun::Impl::MayStartAhead() const {
    // At least a few records per transfer, so that a small budget still lets transfers run.
    const std::size_t recordsLimit =
        std::max(limits.aheadBudgetBytes / 4,
                 static_cast<std::size_t>(limits.maxTransfers) * 4 * (sizeof(Transfer) + 256));
    if (recordsAhead >= recordsLimit)
        return false;
    return heldAhead < aheadLimit || spill.MayTake(kSpillChunk);
}

bool DownloadRun::Impl::StartSpilling(Transfer& t) {
    if (!spill.Open(limits.spillBudgetBytes) || spill.Room() < kSpillChunk)
        return false;
    t.spilling = true;
    t.reserve = 0;
    t.spillBuffer.reserve(kSpillChunk);
    spillBuffers += t.spillBuffer.capacity();
    ++stats.spilledRows;
    NoteHeld();
    return true;
}

std::size_t DownloadRun::Impl::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    Impl& run = *t.run;
    const std::size_t n = size * count;
    t.lastByte = Clock::now();
    t.page.info.opened = true;
    std::string& body = t.page.body;
    if (body.size() + t.spilled + t.spillBuffer.size() + n > run.limits.maxBodyBytes) {
        t.result = CURLE_FILESIZE_EXCEEDED;
        t.overCap = true;
        return 0;  // aborts the transfer
    }
    if (t.spilling) {
        if (run.Spill(t, data, n))
            return n;
        t.dropAhead = true;
        return 0;
    }
    // The memory the body will take once these bytes are in: the announced length at once
    // (a large page is then not copied as it grows), or twice what it had.
    std::size_t capacity = body.capacity();
    if (body.size() + n > capacity)
        capacity = std::max(
            body.size() + n,
            std::min(t.reserve ? body.size() + t.reserve : 2 * capacity, run.limits.maxBodyBytes));
    const std::size_t growth = capacity - body.capacity();
    const bool ahead = t.row != run.current;
    if (!ahead && growth > 0 && body.size() >= kGrowInFileAbove && run.MaySpillCurrent()) {
        // A large page of unknown length: growing it in memory would hold the old copy
        // beside the new one. It goes on in the temporary file and comes back whole.
        if (run.StartSpilling(t)) {
            if (run.Spill(t, data, n))
                return n;
            run.currentSpillFailed = true;
            t.dropAhead = true;  // its bytes are partly in the file: downloaded again
            return 0;
        }
    }
    if (ahead && growth > 0 && run.heldAhead + growth > run.aheadLimit) {
        // Past the budget: the page goes on in the temporary file, or, when there is none,
        // is dropped and downloaded again at its turn. Never paused: a paused transfer
        // leaves libcurl holding whatever its decoder made of the last piece, and a server
        // may close a connection that waits too long.
        if (run.StartSpilling(t) && run.Spill(t, data, n))
            return n;
        t.dropAhead = true;
        return 0;
    }
    if (growth > 0) {
        body.reserve(capacity);
        if (t.reserve)
            AdviseHugePages(body);
    }
    t.reserve = 0;
    body.append(data, n);
    if (ahead) {
        run.heldAhead += body.capacity() - t.heldCapacity;
        t.heldCapacity = body.capacity();
        run.NoteHeld();
    }
    return n;
}

}  // namespace engine
