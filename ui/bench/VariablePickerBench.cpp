// The variable picker over a few thousand variables: loading the list, and one search or facility
// choice (what the search delay runs after the last key) over every row. No database: the details
// come from a table, as the facility databases would give them.
//
//   build/bench/ui_bench [--variables=N] (default 5000) and Google Benchmark's own flags

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "target/CommonVarGatherer.h"
#include "ui/CommonPickVariable.h"
#include "ui/testing/FakeVariableDetails.h"

namespace {

int g_variables = 5000;
const char* const Facilities[] = {"PLANT1", "PLANT2", "PLANT3", "PLANT4"};
const char* const Words[] = {"Inlet", "Pump", "Blower", "Tank", "Filter", "Clarifier", "Valve", "Meter"};
const char* const Units[] = {"m3/h", "%", "kW", "m", "mg/l", "bar"};

// The catalogue and its details: names made of two words and a number, so a search matches a part.
struct Works
{
    Works()
    {
        catalogue = std::make_shared<target::CommonVarGatherer>();
        for (const char* f : Facilities) {
            catalogue->FacilID2FacilNameHash->Add(f, vb::Variant(std::string(f) + " works"));
        }
        for (int i = 0; i < g_variables; ++i) {
            const std::string facility = Facilities[i % 4];
            const int32_t id = 1000 + i;
            catalogue->ADHOCAddVariable(facility, id);
            importing::VariableDetails d;
            d.number = i / 4 + 1;
            d.name = std::string(Words[i % 8]) + " " + Words[(i / 8) % 8] + " " + std::to_string(i);
            d.units = Units[i % 6];
            d.scadaTag = "TAG" + std::to_string(i) + ".PV";
            d.statistic = i % 3 ? "AVERAGE" : "LAST";
            d.description = "Measured " + d.name + " in " + facility;
            d.intervalName = "Hour";
            d.typeName = "Value";
            d.decPlaces = "2";
            d.location = facility + "/Area" + std::to_string(i % 17);
            details[{facility, id}] = d;
        }
    }
    std::unique_ptr<ui::guitest::FakeVariableDetails> reader() const
    {
        auto fake = std::make_unique<ui::guitest::FakeVariableDetails>();
        fake->details = details;
        return fake;
    }

    std::shared_ptr<target::CommonVarGatherer> catalogue;
    std::map<ui::guitest::FakeVariableDetails::Key, importing::VariableDetails> details;
};

const Works& works()
{
    static const Works w;
    return w;
}

void loadList(benchmark::State& state)
{
    for (auto _ : state) {
        ui::CommonPickVariable picker(nullptr, works().reader());
        picker.PreLoadVariables(works().catalogue);
    }
    state.SetItemsProcessed(state.iterations() * g_variables);
}

// Each iteration is one filter over every row, switching between two searches so that each one changes
// the rows shown.
void searchRows(benchmark::State& state)
{
    ui::CommonPickVariable picker(nullptr, works().reader());
    picker.PreLoadVariables(works().catalogue);
    auto* box = picker.findChild<QLineEdit*>("txtSearch");
    const char* const searches[] = {"pump", "tag12", "blower tank", ""};
    size_t n = 0;
    for (auto _ : state) {
        box->setText(searches[n++ % 4]);
        picker.runFilter();
    }
    state.SetItemsProcessed(state.iterations() * g_variables);
}

void chooseFacility(benchmark::State& state)
{
    ui::CommonPickVariable picker(nullptr, works().reader());
    picker.PreLoadVariables(works().catalogue);
    auto* facilities = picker.findChild<QComboBox*>("cboFacility");
    int n = 0;
    for (auto _ : state) {
        facilities->setCurrentIndex(n++ % facilities->count());
    }
    state.SetItemsProcessed(state.iterations() * g_variables);
}

void sortByName(benchmark::State& state)
{
    ui::CommonPickVariable picker(nullptr, works().reader());
    picker.PreLoadVariables(works().catalogue);
    const int column = picker.columnOf("Var Name");
    for (auto _ : state) {
        picker.headerClicked(column);
    }
    state.SetItemsProcessed(state.iterations() * g_variables);
}

} // namespace

BENCHMARK(loadList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(searchRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(chooseFacility)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sortByName)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--variables=", 12) == 0) {
            g_variables = std::atoi(argv[i] + 12);
        }
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
