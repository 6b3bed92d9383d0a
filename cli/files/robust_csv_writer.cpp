/*
 * Writes a header and then one CSV row per sample, each formatted straight into space reserved in
 * the output buffer and committed as a whole. Header and rows are built separately, so their
 * columns agree only while both follow the same order.
 */
#include "files/robust_csv_writer.h"

#include <charconv>
#include <string>

#include "number_text.h"

namespace drive {
namespace {

// Column order of the figures, by their index in DriveFigures: the first
// four as they have always been, the heat figures after them.
constexpr auto figure = [](DriveSignal signal) { return static_cast<std::size_t>(signal); };
// Must keep the order of the names in the header text below; a figure added to one needs its place
// in the other.
constexpr std::size_t figureOrder[] = {
    figure(DriveSignal::trackingError), figure(DriveSignal::voltage),      figure(DriveSignal::current),
    figure(DriveSignal::speed),         figure(DriveSignal::torque),       figure(DriveSignal::power),
    figure(DriveSignal::acceleration),  figure(DriveSignal::rmsCurrent),   energyFigure,
    copperLossFigure};

}  // namespace

void writeRobustCsv(BufferedOutput& output, const RobustnessRequest& request, const RobustnessResult& result) {
    std::string header = "sample";
    // These names head the values of outcome.drawn, which must have the same length and order.
    for (const ParameterVariation& variation : request.variations) {
        header += ",";
        header += parameterNames[variation.parameter];
    }
    header += ",max_tracking_error,peak_voltage,peak_current,peak_speed,peak_torque,peak_power,peak_acceleration,"
              "rms_current,energy,copper_loss";
    output.write(header + (request.saturation ? ",clipped_time,ok\n" : ",ok\n"));
    for (std::size_t sample = 0; sample < result.samples.size(); ++sample) {
        const SampleOutcome& outcome = result.samples[sample];
        // Room for the longest possible row, each field with its separator. Two drawn values give
        // 3 + 2 + 10 = 15 fields; the 3 covers the index, the clipped time and the ok flag with
        // its newline.
        char* cursor = output.reserve((3 + outcome.drawn.size() + std::size(figureOrder)) * (maxNumberChars + 1));
        // An index, not a measurement: 100000 as itself, not as 1e+05.
        cursor = std::to_chars(cursor, cursor + maxNumberChars, sample).ptr;
        for (double value : outcome.drawn) {
            *cursor++ = ',';
            cursor = writeNumber(cursor, value);
        }
        for (std::size_t index : figureOrder) {
            *cursor++ = ',';
            cursor = writeNumber(cursor, outcome.figures[index]);
        }
        // The same condition adds clipped_time to the header, so the column is either in both or
        // in neither.
        if (request.saturation) {
            *cursor++ = ',';
            cursor = writeNumber(cursor, outcome.clippedTime);
        }
        *cursor++ = ',';
        *cursor++ = outcome.ok ? '1' : '0';
        *cursor++ = '\n';
        output.commit(cursor);
    }
}

}  // namespace drive
