/* SPDX-FileCopyrightText: the DIRir32 contributors */
/* SPDX-License-Identifier: MIT */
/* Turns a comma-separated stock list (id,price,name per line) into a dBase III
 * table through a terminal data file, as a host preparing a terminal does.
 *   stock_to_dbf stock.csv stock.dat stock.dbf */
#include <DIRir32.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    FieldLayout fields;
    int32_t rc;
    if (argc != 4) {
        fprintf(stderr, "usage: stock_to_dbf CSV DATA DBF\n");
        return 2;
    }
    memset(&fields, 0, sizeof fields);
    fields.count = 3;
    fields.entries[0].type = FQV_FIELD_INTEGER; /* id */
    fields.entries[1].type = FQV_FIELD_NUMBER;  /* price */
    fields.entries[2].type = FQV_FIELD_TEXT;    /* name, 20 bytes */
    fields.entries[2].width = 20;
    rc = FQVBasicConvFromAsc(argv[1], argv[2], &fields);
    if (rc == FQV_CONV_OK) rc = FQVBasicConvToDBF(argv[2], argv[3], NULL); /* default columns */
    if (rc != FQV_CONV_OK) {
        char reason[256];
        DIRirResultText(DIRIR_FAMILY_CONV, rc, reason, sizeof reason);
        fprintf(stderr, "stock_to_dbf: %s\n", reason);
        return 1;
    }
    printf("%s -> %s -> %s\n", argv[1], argv[2], argv[3]);
    return 0;
}
