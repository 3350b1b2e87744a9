// Filling a result table with one page of 2,000 messages and sorting it, as the message lists
// do, in the widget itself (offscreen). Aim: fill and sort well under 50 ms, so the window
// never stalls.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>

#include "app/result_table.h"

namespace {

constexpr int PAGE = 2000;

QList<ResultTable::Row> page_rows() {
    static const char16_t* const DAYS[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    static const char16_t* const MONTHS[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    QList<ResultTable::Row> rows;
    rows.reserve(PAGE);
    for (int i = 0; i < PAGE; ++i) {
        const int n = (i * 7919) % PAGE;  // a fixed shuffle
        // The first 20 characters of a Date value, as the lists keep them.
        const QString date = QStringLiteral("%1, %2 %3 20%4 %5:%6:%7 +0100")
                                 .arg(QStringView(DAYS[n % 7]))
                                 .arg(n % 28 + 1)
                                 .arg(QStringView(MONTHS[n % 12]))
                                 .arg(10 + n % 15)
                                 .arg(n % 24, 2, 10, QLatin1Char('0'))
                                 .arg(n % 60, 2, 10, QLatin1Char('0'))
                                 .arg(n % 60, 2, 10, QLatin1Char('0'))
                                 .left(20);
        rows.append({{QStringLiteral("Re: Özet %1 raporu").arg(n),
                      QStringLiteral("Sender %1 <s%1@example.com>").arg(n % 300), date,
                      QString::number(n % 5000)},
                     {QString::number(100000 + i)}});
    }
    return rows;
}

void BM_FillAndSortPage(benchmark::State& state) {
    ResultTable table(
        QStringLiteral("manuel_tree"),
        {QStringLiteral("Subject"), QStringLiteral("Sender"), QStringLiteral("Date"),
         QStringLiteral("Size (KB)")},
        {{2, result_table::ColumnType::Date}, {3, result_table::ColumnType::WholeNumber}}, nullptr);
    table.resize(720, 420);
    table.show();
    QApplication::processEvents();
    const QList<ResultTable::Row> rows = page_rows();
    const int column = int(state.range(0));
    for (auto _ : state) {
        table.clear();
        table.add_rows(rows);
        table.sort_by_column(column);
        // Includes laying out and painting the visible rows.
        table.view()->viewport()->repaint();
    }
    state.SetLabel(QStringLiteral("sort by column %1").arg(column).toStdString());
}
BENCHMARK(BM_FillAndSortPage)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
