/*
 * Forwards each call to the source of the piece holding that time, with times shifted to the
 * piece's own start. Even voltageAt may add to sources_, so threads must not share one instance.
 */
#include "profile_voltage.h"

namespace drive {

VoltageSource& ProfileVoltage::sourceOf(const MotionProfile::Piece& piece) {
    const RestToRestMove& motion = piece.motion;
    auto& source = sources_[{motion.from(), motion.to(), motion.duration()}];
    if (!source) source = factory_.forMove(motion);
    return *source;
}

void ProfileVoltage::enterInterval(double t0, double v0, double t1, double v1) {
    // The rows hold the joins, so an interval lies within the piece of its start.
    const MotionProfile::Piece& piece = profile_.pieceAt(t0);
    // Both ends use the start of t0's piece, even when t1 is the join with the next.
    sourceOf(piece).enterInterval(t0 - piece.start, v0, t1 - piece.start, v1);
}

double ProfileVoltage::voltageAt(double t) {
    const MotionProfile::Piece& piece = profile_.pieceAt(t);
    return sourceOf(piece).voltageAt(t - piece.start);
}

double ProfileVoltage::rateAt(double t) {
    const MotionProfile::Piece& piece = profile_.pieceAt(t);
    return sourceOf(piece).rateAt(t - piece.start);
}

}  // namespace drive
