#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

// Where one channel's lane of a stage's state is: the first lane of a set of the channel's own
// until it runs side by side with three others; runIn then moves the lane into a lane of theirs,
// where it stays, and running alone brings it back. So a lone channel runs the same kernel as
// four, with one lane in use, and the state is never copied across a block.
// A Set has `static void moveLane (Set& from, int fromLane, Set& to, int toLane) noexcept`,
// which allocates nothing, and `std::array<LaneHome<Set>*, 4> holders {}`, the channel each lane
// belongs to where that is another set's; its destructor calls giveBack.
template <typename Set>
class LaneHome
{
public:
    LaneHome() = default;

    ~LaneHome()
    {
        if (lanes != &own)
            lanes->holders[(size_t) lane] = nullptr;
    }

    // The set the lane is in, and which of its lanes it is.
    Set& set() noexcept { return *lanes; }
    const Set& set() const noexcept { return *lanes; }
    int index() const noexcept { return lane; }

    // This channel's value of a field of the set, and a new value for it.
    template <typename Field>
    auto valueOf (Field field) const noexcept
    {
        return lanes->valueOf (field, lane);
    }

    template <typename Field, typename Value>
    void setValue (Field field, Value value) noexcept
    {
        lanes->setValue (field, lane, value);
    }

    // The channel's own set with its lane, the first, in it: for a lone channel's samples.
    Set& alone() noexcept
    {
        comeHome();
        return own;
    }

    // Moves the lane into a lane of a set (that lane's present holder takes its own back); a
    // no-op where it already is. Allocates nothing.
    void runIn (Set& target, int laneInSet) noexcept
    {
        if (lanes == &target && lane == laneInSet)
            return;
        if (auto* holder = target.holders[(size_t) laneInSet])
            holder->comeHome();
        Set::moveLane (*lanes, lane, target, laneInSet);
        if (lanes != &own)
            lanes->holders[(size_t) lane] = nullptr;
        lanes = &target;
        lane = laneInSet;
        target.holders[(size_t) laneInSet] = this;
    }

    // For a set's destructor: each lane it holds goes back to its channel.
    static void giveBack (Set& set) noexcept
    {
        for (auto* holder : set.holders)
            if (holder != nullptr)
                holder->comeHome();
    }

    LaneHome (const LaneHome&) = delete;
    LaneHome& operator= (const LaneHome&) = delete;

private:
    void comeHome() noexcept
    {
        if (lanes == &own)
            return;
        Set::moveLane (*lanes, lane, own, 0);
        lanes->holders[(size_t) lane] = nullptr;
        lanes = &own;
        lane = 0;
    }

    Set own;
    Set* lanes = &own;
    int lane = 0;
};

// Moves one lane of a struct whose every field is 16 bytes, a lane's 4 of them at 4 * lane.
template <typename Fields>
void moveLaneBytes (const Fields& from, int fromLane, Fields& to, int toLane) noexcept
{
    static_assert (sizeof (Fields) % 16 == 0 && std::is_trivially_copyable_v<Fields>);
    auto* const source = reinterpret_cast<const unsigned char*> (&from);
    auto* const target = reinterpret_cast<unsigned char*> (&to);
    for (std::size_t field = 0; field < sizeof (Fields); field += 16)
        std::memcpy (target + field + 4 * (std::size_t) toLane, source + field + 4 * (std::size_t) fromLane, 4);
}
