#include "commands/command_files.h"
#include "commands/robust_command.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "commands/limits_exceeded.h"
#include "commands/option_values.h"
#include "commands/sampling_warnings.h"
#include "driving/block_driver.h"
#include "driving/available_cores.h"
#include "driving/block_voltage.h"
#include "files/drive_report.h"
#include "files/parameters_file.h"
#include "files/robust_csv_writer.h"
#include "files/output_room.h"
#include "files/run_outputs.h"
#include "plots/robust_plot.h"
#include "limit_tally.h"
#include "number_text.h"
#include "robustness_study.h"
#include "user_error.h"

namespace drive {
namespace {

constexpr std::uint64_t mostSamples = 10'000'000;
constexpr std::uint64_t mostThreads = 1024;

std::vector<ParameterVariation> variationsFrom(const std::vector<std::string>& texts) {
    if (texts.empty()) {
        throw UsageError("robust: give at least one --vary NAME=PCT%, say --vary m=5% (see drive-voltage robust --help)");
    }
    std::vector<ParameterVariation> variations;
    for (const std::string& text : texts) {
        const std::string option = "--vary " + inQuotes(text);
        const auto equals = text.find('=');
        if (equals == std::string::npos || text.back() != '%') throw UserError(option + ": expected NAME=PCT%");
        const std::string name = text.substr(0, equals);
        const auto index = parameterIndex(name);
        if (!index || name == "xic") {
            throw UserError(option + ": " + inQuotes(name) +
                            " is not a parameter of the plant (R, L, K, J, dvrot, m, dvtrans, cgear, i, cbreak, x0)");
        }
        for (const ParameterVariation& earlier : variations) {
            if (earlier.parameter == *index) throw UserError(option + ": " + name + " is varied twice");
        }
        const std::string percentText = text.substr(equals + 1, text.size() - equals - 2);
        const auto percent = parseNumber(percentText);
        if (!percent) throw UserError(option + ": " + inQuotes(percentText) + " is not a number");
        // At 100 % a parameter could reach zero, which the model divides by.
        if (!(*percent >= 0.0 && *percent < 100.0)) {
            throw UserError(option + ": the percentage must be at least 0 and below 100");
        }
        variations.push_back({*index, *percent / 100.0});
    }
    return variations;
}

std::string figure(double value) {
    return significantFigures(value, 6);
}

void printSummary(std::FILE* stream, const RobustnessRequest& request, const FigureDistributions& distributions,
                  double seconds) {
    std::fprintf(stream, "robust: %llu samples, seed %llu, on %u thread%s in %.3g s (%.4g samples/s)\n",
                 static_cast<unsigned long long>(request.samples), static_cast<unsigned long long>(request.seed),
                 request.threads, request.threads == 1 ? "" : "s", seconds,
                 static_cast<double>(request.samples) / seconds);
    const std::pair<DriveSignal, const char*> rows[] = {{DriveSignal::trackingError, "max tracking error |x - z|"},
                                                         {DriveSignal::voltage, "peak |V|"},
                                                         {DriveSignal::current, "peak |I|"},
                                                         {DriveSignal::speed, "peak |omega|"}};
    for (const auto& [signal, label] : rows) {
        const FigureDistribution& d = distributions[static_cast<std::size_t>(signal)];
        const std::string unit(signalUnit(signal));
        std::fprintf(stream, "%s: p50 %s %s, p95 %s %s, max %s %s\n", label, figure(d.p50).c_str(), unit.c_str(),
                     figure(d.p95).c_str(), unit.c_str(), figure(d.max).c_str(), unit.c_str());
    }
}

// One line a limit that some sample broke, naming its worst sample.
std::vector<std::string> violations(const RobustnessRequest& request, const RobustnessResult& result) {
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < request.limits.size(); ++index) {
        const auto [count, worst] = tallyLimit(result, index);
        if (count == 0) continue;
        const LimitVerdict& verdict = result.samples[worst].verdicts[index];
        const std::string unit(signalUnit(verdict.limit.signal));
        lines.push_back(std::string(signalName(verdict.limit.signal)) + " limit " + figure(verdict.limit.value) + " " +
                        unit + " exceeded in " + std::to_string(count) + " of " + std::to_string(request.samples) +
                        " samples: worst peak " + figure(verdict.peak) + " " + unit + " (sample " +
                        std::to_string(worst) + "), first above the limit at t = " + figure(verdict.t) + " s");
    }
    return lines;
}

}  // namespace

void robustCommand(const RobustRequest& request) {
    RobustnessRequest study;
    const RestToRestMove move = moveFrom(request.move);
    study.from = move.from();
    study.to = move.to();
    study.duration = move.duration();
    // The default step is a thousandth of the duration as typed, so that its
    // times are as exact as those of a typed step.
    study.grid.step =
        request.step ? stepOption(*request.step) : SampleStep::fromText(request.move.duration).timesPowerOfTen(-3);
    study.grid.until = request.until ? numberOption("--until", *request.until) : move.duration();
    // The grid's own checks (a negative --until, too many samples) before any work.
    warnOfSparseSampling(RestToRestMoveSampler(move, study.grid.step, study.grid.until), move);
    study.variations = variationsFrom(request.vary);
    study.samples = wholeOption("--samples", request.samples, 1, mostSamples);
    study.seed = wholeOption("--seed", request.seed, 0, UINT64_MAX);
    study.threads = request.threads ? static_cast<unsigned>(wholeOption("--threads", *request.threads, 1, mostThreads))
                                    : availableCores();
    study.limits = limitsFrom(request.limits, request.maxError);
    study.block = loadParameters(request.files.parameters, request.overrides);
    requireUsableForwardParameters(study.block, "robust");

    RunOutputs outputs;
    auto [csv, plot, report] = openCommandFiles(outputs, request.files);

    // sample, the drawn values, four figures and the verdict
    csv.requireRoomFor(leastTableBytes(study.samples, study.variations.size() + 6, 0.0));

    const auto module = loadBlockModule(request.files.mex);
    const auto started = std::chrono::steady_clock::now();
    const RobustnessResult result = runRobustnessStudy(study, BlockVoltageFactory(*module, study.block));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const FigureDistributions distributions = figureDistributions(result);
    writeRobustCsv(csv.stream(), study, result);
    if (plot) drawRobustPlot(*plot, study, result, distributions);
    if (report) writeReport(*report, robustReport(result, distributions, study));
    outputs.commit();

    std::FILE* stream = outputs.anyOutputWritesTo(STDOUT_FILENO) ? stderr : stdout;
    printSummary(stream, study, distributions, seconds);
    std::fflush(stream);
    if (auto lines = violations(study, result); !lines.empty()) throw LimitsExceeded(std::move(lines));
}

}  // namespace drive
