# What GLib, GDK, GTK and the libraries built on them write through GLib's
# log on standard error when something is wrong: "(program:pid):
# Gdk-CRITICAL **: ...", "(program:pid): GLib-GIO-WARNING **: ...", and
# "** (program:pid): WARNING **: ..." without a domain. Sourced:
#
#   source tests/glib_complaints.sh
#   glib_complaints FILE     # prints each such line; true when there is one

glib_complaints() { grep -E '(CRITICAL|WARNING) \*\*:' "$1"; }
