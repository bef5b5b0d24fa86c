// A bare Qt Core program: the yardstick for syscal-cli's whole-process time.
#include <QCoreApplication>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  return 0;
}
