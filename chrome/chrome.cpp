// The widget kit; its modules are added one file pair at a time.
