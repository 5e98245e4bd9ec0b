#include "platform/run_application.hpp"

int main(int argc, char** argv) {
    return brivanta::platform::run_application(argc, argv);
}
