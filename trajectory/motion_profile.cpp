/*
 * Lays the repeated cycle of segments out as pieces on one time axis and evaluates the motion by
 * finding the piece that holds a time. The constructor carries a running time and position from
 * piece to piece, which leaves the pieces sorted by start. pieceAt needs that order for its binary
 * search, and at passes the time since the piece's start to that piece's own move.
 */
#include "motion_profile.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

std::string segmentName(std::size_t index) {
    return "segments[" + std::to_string(index) + "]";
}

void requireUsable(const ProfileSegment& segment, std::size_t index) {
    if (segment.isMove() && !std::isfinite(segment.to)) {
        throw UserError(segmentName(index) + ": the target " + numberText(segment.to) + " must be finite");
    }
    if (!std::isfinite(segment.duration) || !(segment.duration > 0.0)) {
        throw UserError(segmentName(index) + ": the duration " + numberText(segment.duration) +
                        " must be positive and finite");
    }
}

}  // namespace

MotionProfile::MotionProfile(double start, std::vector<ProfileSegment> segments, std::uint64_t repeat)
    : start_(start), segments_(std::move(segments)), repeat_(repeat) {
    if (!std::isfinite(start)) throw UserError("the start " + numberText(start) + " must be finite");
    if (segments_.empty()) throw UserError("the profile has no segments");
    if (repeat == 0) throw UserError("the repeat must be at least 1");
    // Dividing the limit avoids the overflow that segments times repeat could have: for 3 segments
    // 1000000 / 3 gives 333333, so a repeat of 333334 is refused. The empty check above keeps the
    // divisor from being zero.
    if (repeat > mostProfilePieces / segments_.size()) {
        throw UserError(std::to_string(segments_.size()) + " segments repeated " + std::to_string(repeat) +
                        " times are more than " + std::to_string(mostProfilePieces) + " pieces");
    }
    for (std::size_t index = 0; index < segments_.size(); ++index) requireUsable(segments_[index], index);

    pieces_.reserve(segments_.size() * repeat);
    double position = start;
    double time = 0.0;
    for (std::uint64_t cycle = 0; cycle < repeat; ++cycle) {
        for (std::size_t index = 0; index < segments_.size(); ++index) {
            const ProfileSegment& segment = segments_[index];
            // A dwell is a move over no distance, so the position carries on unchanged.
            const double target = segment.isMove() ? segment.to : position;
            pieces_.push_back({time, RestToRestMove(position, target, segment.duration), index, cycle});
            const double next = time + segment.duration;
            // At a large time a tiny duration is lost in rounding: 1e16 + 0.5 is 1e16 again.
            // Refusing it keeps the starts strictly increasing.
            if (!(next > time) || !std::isfinite(next)) {
                throw UserError(segmentName(index) + ": the duration " + numberText(segment.duration) +
                                " does not move the time on from " + numberText(time) + " s");
            }
            time = next;
            position = target;
        }
    }
    end_ = time;
}

const MotionProfile::Piece& MotionProfile::pieceAt(double t) const {
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), t,
                                        [](double time, const Piece& piece) { return time < piece.start; });
    // With starts 0, 2 and 5, t = 2 finds 5 as the first later start and steps back to the piece
    // at 2. A negative t gets the first piece.
    return after == pieces_.begin() ? pieces_.front() : *(after - 1);
}

std::array<double, trajectoryOrder> MotionProfile::at(double t) const {
    const Piece& piece = pieceAt(t);
    // From the profile's end on, the last move is at rest: its end less its
    // start, rounded, can fall short of its duration.
    if (t >= end_) return piece.motion.at(piece.motion.duration());
    return piece.motion.at(t - piece.start);
}

}  // namespace drive
