/*
 cvar: the version of the QuantLib the module links, read-only.
*/

%{
static const long __hexversion__ = QL_HEX_VERSION;
static const char* const __version__ = QL_VERSION;
%}

%immutable;
const long __hexversion__;
const char* const __version__;
%mutable;
