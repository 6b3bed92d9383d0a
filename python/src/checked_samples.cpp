/*
 * Drives a trajectory through the block in batches and feeds each accepted V to a forward model of
 * the plant. The times are judged first, since the search for joins and the model both rely on
 * their order. Then the block instances and the source of V between samples are set up, and the
 * batches are filled, evaluated and judged row by row. Errors are raised in row order, so the one
 * reported belongs to the earliest row that fails.
 */
#include "checked_samples.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "block_failure.h"
#include "driving/block_voltage.h"
#include "driving/voltage_verdict.h"
#include "files/sample_batch.h"
#include "native_block.h"
#include "nonfinite_voltage.h"
#include "number_text.h"
#include "following_model.h"
#include "profile_voltage.h"
#include "table_batches.h"
#include "user_error.h"

namespace pybinding {
namespace {

// Between two samples the check takes V for one polynomial, so a time
// where V's polynomial changes must be a sample when the times span it: a
// join of a profile's pieces and its end, a move's start and end (at rest
// on either side), as their own sample times make them. Without, V's
// polynomial through a kink drove the block's own plant millimetres off.
void requireAmongTimes(double when, const std::string& what, const std::string& remedy, const double* times,
                       std::size_t count) {
    // The test is strict: a time on the first or last sample, or outside them, needs no sample of
    // its own. With times 0, 0.1 and 0.2, a join at 0.2 returns here, while one at 0.15 goes on to
    // the search and is refused. There must be at least one time.
    if (!(when > times[0] && when < times[count - 1])) return;
    // The search needs increasing times and compares doubles exactly: a join at 0.3 is not found
    // in a list that holds 0.1 + 0.2, which is a slightly larger double.
    if (!std::binary_search(times, times + count, when)) {
        throw drive::UserError("t: " + what + " at t = " + drive::numberText(when) +
                               " s, which is not among the times; " + remedy);
    }
}

void requireJoinsAmongTimes(const drive::MotionProfile& profile, const double* times, std::size_t count) {
    const std::string remedy = "profile.times(step) has every join";
    // Piece 0 has no piece before it to join, so the loop starts at 1; the profile's end is tested
    // after it.
    for (std::size_t k = 1; k < profile.pieces().size(); ++k) {
        requireAmongTimes(profile.pieces()[k].start, "the profile's pieces join", remedy, times, count);
    }
    requireAmongTimes(profile.duration(), "the profile's pieces join", remedy, times, count);
}

void requireEndsAmongTimes(const drive::RestToRestMove& move, const double* times, std::size_t count) {
    const std::string remedy = "move.times(step) has both";
    // Times from 0 to the move's duration pass both tests, as neither end lies strictly inside
    // them. Times from -0.5 to 2 around a move of 1 s must contain both 0 and 1.
    requireAmongTimes(0.0, "the move starts", remedy, times, count);
    requireAmongTimes(move.duration(), "the move ends", remedy, times, count);
}

}  // namespace

void requireIncreasingTimes(const double* times, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (!std::isfinite(times[k])) {
            throw drive::UserError("t: row " + std::to_string(k) + " is " + drive::numberText(times[k]) +
                                   ": every time must be finite");
        }
        // Equal times are refused too: 0, 0.1, 0.1 fails at row 2. Row 0 has no predecessor and is
        // only tested for being finite.
        if (k > 0 && !(times[k] > times[k - 1])) {
            throw drive::UserError("t: row " + std::to_string(k) + " (" + drive::numberText(times[k]) +
                                   ") is not after row " + std::to_string(k - 1) + " (" +
                                   drive::numberText(times[k - 1]) + "): the times must increase");
        }
    }
}

namespace {

// A table's batch ends before a row that holds inf or nan, whose words it
// returns: the rows before it go through the block and the check first, so
// that a failure among them is the one reported, as for a CSV file.
std::string fillBatch(drive::SampleBatch& batch, const CheckTrajectory& trajectory, std::size_t start) {
    // The last batch takes what remains. The start must be below the count, or the unsigned
    // difference would wrap to a huge number.
    batch.size = std::min(drive::SampleBatch::capacity, trajectory.count - start);
    for (std::size_t k = 0; k < batch.size; ++k) {
        const std::size_t row = start + k;
        batch.times[k] = trajectory.times[row];
        // A move goes before a profile and a profile before the table, the same order in which
        // checkTrajectory chooses its voltage source; the two must agree, or V and z would come
        // from different trajectories.
        if (trajectory.move) {
            batch.inputs[k] = trajectory.move->at(batch.times[k]);
            continue;
        }
        if (trajectory.profile) {
            batch.inputs[k] = trajectory.profile->at(batch.times[k]);
            continue;
        }
        if (std::string fault = tableRowInto(trajectory.rows, row, batch.inputs[k]); !fault.empty()) {
            // Row k itself is left out. When the batch's first row is the bad one the size becomes
            // 0, which the caller handles.
            batch.size = k;
            return fault;
        }
    }
    return {};
}

}  // namespace

CheckedSamples checkTrajectory(const platform::MexModule& module, const drive::DriveParameters& block,
                               const drive::DriveParameters& plant, const drive::Limits& limits,
                               const CheckTrajectory& trajectory, bool signals) {
    if (trajectory.count == 0) throw drive::UserError("t: the trajectory has no samples");
    requireIncreasingTimes(trajectory.times, trajectory.count);
    if (trajectory.profile) requireJoinsAmongTimes(*trajectory.profile, trajectory.times, trajectory.count);
    if (trajectory.move) requireEndsAmongTimes(*trajectory.move, trajectory.times, trajectory.count);
    const drive::VoltageVerdict verdict(block, false);
    const auto instance = makeBlockInstance(module, block);

    // Destruction runs in reverse order of declaration, so the model goes before the voltage
    // source it was built on, and that source before its block instance or factory.
    std::unique_ptr<drive::BlockDriver> checkInstance;
    std::unique_ptr<drive::BlockVoltageFactory> pieceVoltages;
    std::unique_ptr<drive::VoltageSource> checkVoltage;
    std::unique_ptr<drive::FollowingModel> check;
    // With a zero divisor no V is finite: the first sample's refusal says so.
    if (!verdict.refusesEverySample()) {
        // Stays null for a table, which has no z between its samples to compare with.
        const drive::ContinuousTrajectory* reference = nullptr;
        if (trajectory.move) {
            checkInstance = makeBlockInstance(module, block);
            checkVoltage = std::make_unique<drive::BlockVoltage>(*checkInstance, *trajectory.move);
            reference = trajectory.move;
        } else if (trajectory.profile) {
            pieceVoltages = std::make_unique<drive::BlockVoltageFactory>(module, block);
            checkVoltage = std::make_unique<drive::ProfileVoltage>(*trajectory.profile, *pieceVoltages);
            reference = trajectory.profile;
        } else if (trajectory.heldVoltage) {
            checkVoltage = std::make_unique<drive::HeldVoltage>();
        } else {
            checkVoltage = std::make_unique<drive::LinearVoltage>();
        }
        // The model runs on the plant's parameters while V comes from the block's, so a mismatch
        // between the two shows in the tracking.
        check = drive::followingModel(plant, *checkVoltage, drive::TrackingCheckSetup{reference, limits},
                                      trajectory.saturation);
    }

    CheckedSamples out;
    out.t.assign(trajectory.times, trajectory.times + trajectory.count);
    out.voltage.reserve(trajectory.count);
    if (signals) {
        for (auto* signal : {&out.x, &out.current, &out.speed, &out.error}) signal->reserve(trajectory.count);
        if (trajectory.saturation) out.applied.reserve(trajectory.count);
    }
    const auto batch = std::make_unique<drive::SampleBatch>();
    std::string failure;
    // The start moves on by a full capacity even after a shorter batch. No row is skipped by that:
    // a batch is short only at the end of the trajectory or before a bad row, and the bad row
    // throws below.
    for (std::size_t start = 0; start < trajectory.count; start += drive::SampleBatch::capacity) {
        const std::string inputFault = fillBatch(*batch, trajectory, start);
        // An empty batch never reaches the block; done and size are then both 0, so the input
        // fault is what gets thrown.
        const std::size_t done = batch->size == 0 ? 0 : instance->evaluate(*batch, failure);
        for (std::size_t k = 0; k < done; ++k) {
            const double voltage = batch->voltages[k];
            if (!verdict.passes(voltage)) {
                throw drive::UserError(nonFiniteVoltageMessage(
                    verdict, voltage, "row " + std::to_string(start + k) + ", t = " + drive::numberText(batch->times[k])));
            }
            const drive::TrajectorySample sample = batch->sample(k);
            // The model is null when the verdict refuses every sample, but then the throw above
            // has already left the loop at the first one.
            check->addSample(sample, voltage);
            out.voltage.push_back(voltage);
            if (!signals) continue;
            const drive::ForwardState& state = check->state();
            out.x.push_back(state[drive::stateX]);
            out.current.push_back(state[drive::stateI]);
            out.speed.push_back(state[drive::stateOmega]);
            // Positive when the model is ahead of the reference: x at 0.101 for a z[0] of 0.1
            // gives 0.001.
            out.error.push_back(state[drive::stateX] - sample.z[0]);
            if (trajectory.saturation) out.applied.push_back(check->appliedVoltage());
        }
        // The block's failure comes before the input fault because its row is earlier. With a
        // batch of 10 and 4 done, rows 0 to 3 of the batch have been judged and the failure is at
        // row 4, counted from start.
        if (done < batch->size) throw BlockFailure(failure + " (at row " + std::to_string(start + done) + ")");
        if (!inputFault.empty()) throw drive::UserError(inputFault);
    }
    instance->terminate();
    if (checkInstance) checkInstance->terminate();
    out.report = check->report();
    return out;
}

}  // namespace pybinding
