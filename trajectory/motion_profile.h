// A motion profile: a machine's cycle of rest-to-rest moves and dwells from
// a start position, run once or several times over.
//
// A move goes from wherever the profile stands to its target along the
// built-in degree-11 move; a dwell holds the position. Every piece starts and
// ends at rest with its first five derivatives zero, so the profile is
// continuous to the fifth derivative at every join. Since a move names its
// target rather than a distance, a cycle that does not come back to its
// start repeats from where it ended, without a jump.
//
// The pieces follow one another in time: piece k starts where piece k - 1
// ended, start(k) = start(k - 1) + duration(k - 1) in doubles, and z at time
// t is piece k's own move at t - start(k), so a cycle repeated gives exactly
// the numbers of the same cycle written out as often.
#pragma once

#include <cstdint>
#include <vector>

#include "rest_to_rest_move.h"
#include "trajectory_sample.h"

namespace drive {

// One segment as the profile states it: a move to `to` in `duration`, or a
// dwell of `duration`.
struct ProfileSegment {
    enum class Kind { move, dwell };
    Kind kind = Kind::move;
    double to = 0.0;  // a move's target; not used by a dwell
    double duration = 0.0;

    static ProfileSegment move(double to, double duration) { return {Kind::move, to, duration}; }
    static ProfileSegment dwell(double duration) { return {Kind::dwell, 0.0, duration}; }
    bool isMove() const { return kind == Kind::move; }
};

// At most this many pieces (segments times repeats) in one profile.
inline constexpr std::uint64_t mostProfilePieces = 1'000'000;

class MotionProfile final : public ContinuousTrajectory {
public:
    // One segment of one cycle, placed in time.
    struct Piece {
        double start = 0.0;       // time it begins
        RestToRestMove motion;    // in the piece's own time; a dwell stands still
        std::size_t segment = 0;  // index among the cycle's segments
        std::uint64_t cycle = 0;
    };

    // Throws UserError for a non-finite start or target, a duration that is
    // not positive and finite or too short to move the time on, no segments,
    // a repeat of 0, or more than mostProfilePieces pieces.
    MotionProfile(double start, std::vector<ProfileSegment> segments, std::uint64_t repeat = 1);

    std::array<double, trajectoryOrder> at(double t) const override;

    double start() const { return start_; }
    const std::vector<ProfileSegment>& segments() const { return segments_; }
    std::uint64_t repeat() const { return repeat_; }
    const std::vector<Piece>& pieces() const { return pieces_; }
    // The time the last piece ends.
    double duration() const { return end_; }
    // The piece that holds time t (the later one at a join).
    const Piece& pieceAt(double t) const;

private:
    double start_;
    std::vector<ProfileSegment> segments_;
    std::uint64_t repeat_;
    std::vector<Piece> pieces_;
    double end_ = 0.0;
};

}  // namespace drive
