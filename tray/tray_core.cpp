// The resident’s modules are added one file pair at a time.
