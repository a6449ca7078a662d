#include "music/song_length.h"

#include <algorithm>
#include <vector>

#include "music/player_record.h"
#include "music/render.h"
#include "music/sequencer.h"

namespace {

int32_t RowCount(const Module& module, int32_t order)
{
    return std::max(module.patterns[module.orderTable[order]].rowCount, 1);
}

// The (order, row) the coming row start plays, as the row start works it out,
// as an index into the rows of all orders one after the other.
size_t NextPosition(const Module& module, const SongPosition& position, const std::vector<size_t>& firstRow)
{
    const int32_t order = position.nextOrder >= 0 ? position.nextOrder : position.order;
    int32_t row = position.nextRow >= 0 ? position.nextRow : position.row;
    if (row >= RowCount(module, order))
        row = 0;
    return firstRow[static_cast<size_t>(order)] + static_cast<size_t>(row);
}

// While a pattern loop goes round, its rows come again by design.
bool InPatternLoop(const Player& player, const Module& module)
{
    const int32_t channelCount = std::clamp<int32_t>(module.channelCount, 0, MAX_CHANNELS);
    for (int32_t c = 0; c < channelCount; ++c) {
        if (player.channels[c].loopCount != 0)
            return true;
    }
    return false;
}

}  // namespace

int64_t SongFrames(Player& player, const Module& module, int64_t limit)
{
    StartPlaying(player, module);
    std::vector<size_t> firstRow(static_cast<size_t>(module.songLength) + 1, 0);
    for (int32_t order = 0; order < module.songLength; ++order) {
        const auto o = static_cast<size_t>(order);
        firstRow[o + 1] = firstRow[o] + static_cast<size_t>(RowCount(module, order));
    }
    std::vector<bool> played(firstRow.back(), false);
    const SongPosition& position = player.position;
    int64_t frames = 0;
    while (frames < limit) {
        // A row start proper: not the repeat of a delayed row, nor a row that a
        // pattern loop plays again.
        if (position.tick == 0 && position.patternDelayLeft == 0 && !InPatternLoop(player, module)) {
            const size_t at = NextPosition(module, position, firstRow);
            if (played[at])
                return frames;
            played[at] = true;
        }
        TickModule(player);
        frames += position.samplesPerTick;
    }
    return limit;
}
