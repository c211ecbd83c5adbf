// The table of sitequill-check's outputs: each output's row, from its own file.
#include "check/OutputFormats.h"

#include "check/HistoryReporter.h"
#include "check/JUnit.h"
#include "check/JsonResults.h"
#include "check/Nagios.h"
#include "check/Options.h"
#include "check/Prometheus.h"
#include "check/Terminal.h"

namespace check {

// Built once, on the first call, and then shared. The report files come first (JUnit, Prometheus,
// JSON), so that one that cannot be opened stops the command before the terminal, history or
// Nagios outputs begin.
const std::vector<OutputFormat>& CheckOutputs() {
    static const std::vector<OutputFormat> outputs = {
        JUnitOutput(),    PrometheusOutput(), JsonOutput(),
        TerminalOutput(), HistoryOutput(),    NagiosOutput(),
    };
    return outputs;
}

const std::vector<OutputFormat>& OutputFormats() {
    // Keeps only the rows whose option is not nullptr, in CheckOutputs' order. That lets
    // FindOutputFormat compare `option` with each row's option without meeting a null pointer.
    static const std::vector<OutputFormat> files = [] {
        std::vector<OutputFormat> rows;
        for (const OutputFormat& output : CheckOutputs())
            if (output.option)
                rows.push_back(output);
        return rows;
    }();
    return files;
}

// The pointer returned points into a static table, so it stays valid for the rest of the program.
const OutputFormat* FindOutputFormat(const std::string& option) {
    for (const OutputFormat& format : OutputFormats())
        if (option == format.option)
            return &format;
    return nullptr;
}

// True only when an output whose "-" means standard output was given "-". An option that was not
// given names "", which never matches.
bool ReportToStdout(const Options& options) {
    for (const OutputFormat& format : OutputFormats())
        if (format.dashIsStdout && options.OutputFileName(format.option) == "-")
            return true;
    return false;
}

}  // namespace check
