// The list of sitequill-check's report files: each format's row, from the format's own file.
#include "check/OutputFormats.h"

#include "check/JUnit.h"
#include "check/JsonResults.h"
#include "check/Prometheus.h"

namespace check {

const std::vector<OutputFormat>& OutputFormats() {
    static const std::vector<OutputFormat> formats = {
        JUnitOutput(),
        PrometheusOutput(),
        JsonOutput(),
    };
    return formats;
}

const OutputFormat* FindOutputFormat(const std::string& option) {
    for (const OutputFormat& format : OutputFormats())
        if (option == format.option)
            return &format;
    return nullptr;
}

}  // namespace check
