// vantorel-tray: the resident notification-area program.
int main() {
    return 0;
}
