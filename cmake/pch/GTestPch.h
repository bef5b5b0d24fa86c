// Precompiled for the GoogleTest suites of one folder (cmake/SyscalTest.cmake):
// only what does not change their meaning, whatever they include themselves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#if defined(QT_CORE_LIB)
#include <QtCore/QtCore>
#endif
