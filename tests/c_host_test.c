/* SPDX-FileCopyrightText: the DIRir32 contributors */
/* SPDX-License-Identifier: MIT */
/* A host written in C: the public header compiles as C99 and the shared
 * library answers through it. */
#include <stdio.h>
#include <string.h>

#include "DIRir32.h"

int main(void) {
    char version[14];
    if (QVComVersion(version) != 14 || strcmp(version, "DIRir32 v2.36") != 0) {
        fprintf(stderr, "QVComVersion answered wrongly\n");
        return 1;
    }
    if (ComOpen(-1, 9600, 8, 1, 0, 0, 0, 256, 256) != -2 || ComClose(384) != -2) {
        fprintf(stderr, "bad port index not refused\n");
        return 1;
    }
    {
        char text[128];
        const int32_t n = DIRirResultText(DIRIR_FAMILY_COM, COM_ERR_NOT_OPEN, text, sizeof text);
        if (n != (int32_t)strlen(text) || strcmp(text, "The port is not open.") != 0) {
            fprintf(stderr, "DIRirResultText answered wrongly\n");
            return 1;
        }
    }
    printf("C host: %s\n", version);
    return 0;
}
