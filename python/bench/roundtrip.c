/* SPDX-FileCopyrightText: the DIRir32 contributors */
/* SPDX-License-Identifier: MIT */
/* The C side of the Python benchmarks: the same calls the package makes,
 * straight from C, on the same simulated line.
 *   roundtrip send DEVICE COUNT   median ms of a message and its acknowledgement
 *   roundtrip poll DEVICE COUNT   median ms of a poll and taking its answer
 *   roundtrip idle DEVICE SECONDS wake-ups and CPU of a thread waiting on an idle master */
#define _GNU_SOURCE
#include <DIRir32.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int Compare(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double Median(double* v, int n) {
    qsort(v, (size_t)n, sizeof *v, Compare);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* Context switches and CPU ticks of one thread, from /proc. */
static void ThreadCounts(pid_t tid, long* switches, double* cpuSeconds) {
    char path[64], line[256];
    long voluntary = 0, involuntary = 0;
    snprintf(path, sizeof path, "/proc/self/task/%d/status", (int)tid);
    FILE* f = fopen(path, "r");
    while (f && fgets(line, sizeof line, f)) {
        sscanf(line, "voluntary_ctxt_switches: %ld", &voluntary);
        sscanf(line, "nonvoluntary_ctxt_switches: %ld", &involuntary);
    }
    if (f) fclose(f);
    *switches = voluntary + involuntary;
    unsigned long user = 0, system = 0;
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", (int)tid);
    f = fopen(path, "r");
    if (f && fgets(line, sizeof line, f)) {
        const char* after = strrchr(line, ')');
        if (after)
            sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                   &system);
    }
    if (f) fclose(f);
    *cpuSeconds = (double)(user + system) / (double)sysconf(_SC_CLK_TCK);
}

static volatile pid_t waiterTid;

static void* Wait(void* unused) {
    (void)unused;
    waiterTid = (pid_t)syscall(SYS_gettid);
    QVnetmWaitRx(0, -1);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int count = atoi(argv[3]);
    if (ComSetDevice(0, argv[2]) != 0 || QVnetmOpen(0, 115200, 4096, 65536, 1, 3) != 0) return 1;
    int status = 0;
    if (strcmp(argv[1], "idle") == 0) {
        pthread_t thread;
        pthread_create(&thread, NULL, Wait, NULL);
        while (!waiterTid) usleep(1000);
        usleep(100000);
        long s0, s1;
        double c0, c1;
        ThreadCounts(waiterTid, &s0, &c0);
        sleep((unsigned)count);
        ThreadCounts(waiterTid, &s1, &c1);
        QVnetmClose(0);
        pthread_join(thread, NULL);
        printf("%.3f %.4f\n", (double)(s1 - s0) / count, c1 - c0);
        return 0;
    }
    double* ms = calloc((size_t)count, sizeof *ms);
    char message[1100];
    for (int i = 0; i < count && status == 0; ++i) {
        const double start = NowMs();
        if (argv[1][0] == 's') {
            status = QVnetmTxMsg(0, 1, "0123456789", 10);
            if (status == 0) status = QVnetmWaitCom(0);
        } else {
            status = QVnetmTxMsgPoll(0, 1);
            if (status == 0) status = QVnetmWaitCom(0);
            if (status == 0) status = QVnetmWaitRx(0, 5000) == 1 ? 0 : -1;
            if (status == 0) status = QVnetmRxMsg(0, message);
        }
        ms[i] = NowMs() - start;
    }
    QVnetmClose(0);
    if (status != 0) return 1;
    printf("%.4f\n", Median(ms, count));
    return 0;
}
