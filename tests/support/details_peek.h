#pragma once
// The suites' look inside the Details window: the chart's view as it was laid out last, which
// the window keeps to itself.
#include "ui/frmDetails.h"

struct DetailsPeek {
    static const chart::View &ChartView(const frmDetails &details)
    {
        return details.layout_.Current();
    }
};
