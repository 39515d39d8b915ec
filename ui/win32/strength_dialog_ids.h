#pragma once
// Identifiers of the strength dialog's resource and controls, shared by the resource script and
// the code (plain defines, so that the resource compiler reads them too).

#define ZELKIN_IDD_STRENGTH 116
#define ZELKIN_IDC_STRENGTH_SLIDER 1000
#define ZELKIN_IDC_STRENGTH_LABEL 1001
