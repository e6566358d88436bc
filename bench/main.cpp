#include "bench/bench.h"
#include <QApplication>
#include <cstring>

// vexilo-bench [name...]: runs the named benchmarks, or all of them.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const auto& e : vxbench::Registry()) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || e.name == argv[i];
        if (wanted)
            e.run();
    }
    return 0;
}
