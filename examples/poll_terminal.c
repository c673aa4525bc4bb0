/* SPDX-FileCopyrightText: the DIRir32 contributors */
/* SPDX-License-Identifier: MIT */
/* Polls terminal 1 on a line and prints the first message it sends.
 *   dirir sim terminals --queue 1:HELLO &    (prints a pty path)
 *   poll_terminal /dev/pts/N */
#include <DIRir32.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    char message[1024]; /* the longest message a 1024-byte receive buffer holds, and a NUL */
    if (argc != 2 || ComSetDevice(0, argv[1]) != 0) return 2;
    if (QVnetmOpen(0, 9600, 1024, 1024, 1, 3) != 0) return 1; /* port 0, 9600 Bd, type 1, 3 tries */
    QVnetmPollTerm(0, 1, 1);                                  /* terminal 1, weight 1 */
    QVnetmPollStart(0, 10); /* a poll every 10 worker cycles (100 ms) */
    for (int i = 0; i < 500 && QVnetmRxBufCount(0) <= 0; i++) usleep(10000);
    int rc = QVnetmRxBufCount(0) > 0 ? QVnetmRxMsg(0, message) : -1;
    if (rc == 0) printf("terminal %.2s: %s\n", message, message + 2);
    QVnetmClose(0);
    return rc == 0 ? 0 : 1;
}
