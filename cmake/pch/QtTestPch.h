// Precompiled for the Qt Test suites of one folder (cmake/SyscalTest.cmake).
#include <QtTest/QtTest>
#if defined(QT_WIDGETS_LIB)
#include <QtWidgets/QtWidgets>
#elif defined(QT_GUI_LIB)
#include <QtGui/QtGui>
#endif

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
