// The ordered JSON reader over large texts of each shape that takes a road of its own: a plain object, a
// lone surrogate escape in one value, in one name, in every value, in the strings of a large array and in
// each of many small objects. For each shape and size it prints the median time of the ordered reading
// (QJsonDocument's own reading included) and, for the largest size, how much the time grew from the
// smallest: about the growth of the size when the reading is linear, its square when it is not.
//
// Usage: OrderedJsonBenchmark [runs, default 5] [members..., default 10000 20000 40000]
#include "Platform/OrderedJson.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Text = std::function<QByteArray(int)>;

QByteArray object(int members, const std::function<QByteArray(int)>& member) {
    QByteArray text = "{";
    for (int i = 0; i < members; ++i) {
        if (i > 0)
            text += ',';
        text += member(i);
    }
    return text + '}';
}

QByteArray plainMember(int i) {
    return "\"member" + QByteArray::number(i) + "\":\"value " + QByteArray::number(i) + '"';
}

struct Shape {
    const char* name;
    Text text;
};

const Shape shapes[] = {
    {"plain object", [](int n) { return object(n, plainMember); }},
    {"one lone surrogate in a value",
     [](int n) {
         return object(
             n, [n](int i) { return i == n / 2 ? QByteArray("\"odd\":\"x\\ud83dy\"") : plainMember(i); });
     }},
    {"one lone surrogate in a name",
     [](int n) {
         return object(n, [n](int i) { return i == n / 2 ? QByteArray("\"x\\udc00\":1") : plainMember(i); });
     }},
    {"a lone surrogate in every value",
     [](int n) {
         return object(n, [](int i) { return "\"member" + QByteArray::number(i) + "\":\"\\ud83d\""; });
     }},
    {"an array of lone surrogates",
     [](int n) {
         QByteArray text = "{\"items\":[";
         for (int i = 0; i < n; ++i)
             text += (i > 0 ? ",\"\\udc00" : "\"\\udc00") + QByteArray::number(i) + '"';
         return text + "]}";
     }},
    {"a lone surrogate in each small object",
     [](int n) {
         return object(n, [](int i) {
             return "\"member" + QByteArray::number(i) + "\":{\"b\":1,\"a\":\"\\ud83d\",\"c\":[2]}";
         });
     }},
};

double milliseconds(const QByteArray& text, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto read = corvane::orderedJsonFromText(text);
        const auto end = std::chrono::steady_clock::now();
        if (!read) {
            std::fprintf(stderr, "the text was not read\n");
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 20000, 40000};
    std::printf("%-40s", "shape (median ms)");
    for (const int size : sizes)
        std::printf(" %10d", size);
    std::printf(" %8s %8s\n", "growth", "of size");
    for (const Shape& shape : shapes) {
        std::printf("%-40s", shape.name);
        std::vector<double> times;
        for (const int size : sizes) {
            times.push_back(milliseconds(shape.text(size), runs));
            std::printf(" %10.1f", times.back());
            std::fflush(stdout);
        }
        std::printf(" %7.1fx %7.1fx\n", times.back() / std::max(times.front(), 0.001),
                    double(sizes.back()) / sizes.front());
    }
    return 0;
}
