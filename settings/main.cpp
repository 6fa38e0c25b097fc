// vantorel-settings: the configuration window.
int main() {
    return 0;
}
