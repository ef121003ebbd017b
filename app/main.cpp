#include "app/QuilleryMain.h"

int main(int argc, char** argv) {
    return runQuillery(argc, argv);
}
